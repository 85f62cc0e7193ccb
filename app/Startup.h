#pragma once

#include "app/CommandLine.h"

class QApplication;

namespace Startup {

// Russian texts for Qt's own dialogs, the substitute faces for the designed fonts, and the wait
// cursor while the window's thread waits for a server.
void prepareApplication(QApplication &app);

// Finds the register the options name, creates the windows and the store in their fixed order,
// runs the event loop until the main window closes, destroys everything in reverse order.
// Returns the exit code: 0 after a normal end, 1 when start-up failed (after the failure box).
int run(QApplication &app, const CommandLine::Options &options = {});

// The steps of start-up and of the end, for running the program's windows without its event loop.
// createInstances throws when a window cannot be created. `namesRegister`: the register is not the
// working folder's own (the menu entry's, a file given, a server), so the main window's title
// names it after the caption, to tell two windows apart.
void createInstances(bool namesRegister = false);
void destroyInstances();

}  // namespace Startup
