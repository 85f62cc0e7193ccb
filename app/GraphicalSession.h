#pragma once

// The program's windows need a graphical session; started without one (over ssh, say), Qt would
// abort after lines about platform plugins.
namespace GraphicalSession {

// From here until started(): when Qt cannot reach a display it ends the program with one Russian
// line on standard error and exit code 1. Qt's lines about its platform are held back meanwhile.
void expect();

// The application object exists: what was held back is written, and messages pass as before.
void started();

}  // namespace GraphicalSession
