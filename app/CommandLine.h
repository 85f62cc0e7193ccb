#pragma once

#include <QString>

class QCoreApplication;

// The program's own command line; Qt's options (-platform, -style, …) are Qt's.
namespace CommandLine {

struct Options {
    // --documents: the register in the user's documents folder rather than the working folder's.
    bool documentsRegister = false;
    // --database URI: the register on a PostgreSQL server (a libpq URI); empty for a file.
    QString database;
    // FILE: a register file named on the command line (a file manager's "open with"); empty for none.
    QString file;
};

// True when the arguments ask for --help or --version, which print and end before any window,
// so the program needs no display for them.
bool asksOnlyForText(int argc, char *argv[]);

// Reads the arguments Qt has left. Prints and ends the process on --help, --version and on
// arguments it does not know; the help is Russian for a Russian locale.
Options parse(QCoreApplication &app);

}  // namespace CommandLine
