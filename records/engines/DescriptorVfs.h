#pragma once

#include <QByteArray>
#include <QString>

// SQLite's file system for a new database file that the program holds open: its "file" is a
// descriptor the caller made, so that SQLite never opens a name again (even /proc/self/fd/N, which
// it resolves to the file's name). Only the main database opens: there is no journal, and a file
// left unfinished is thrown away whole; the file is known to no one else, so it needs no locks.
namespace DescriptorVfs {

// The file system's name, registered on first use; null when SQLite refused it.
const char *name();
// The name by which SQLite opens the descriptor `fd` with it.
QByteArray fileName(int fd);
// The URI by which Qt's driver opens it, the file system named (the open needs its URI flag).
QString uri(int fd);

}  // namespace DescriptorVfs
