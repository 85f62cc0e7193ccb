#pragma once

// What Qt writes to standard error, as both programs want it.
namespace ProcessMessages {

// Qt looks in the runtime folder for a sandbox's marker while it starts, and says each time that
// XDG_RUNTIME_DIR is unset, as it is for a scheduled job or over su: that notice is dropped, every
// other message goes on as before. Call before the application object is made.
void quietUnsetRuntimeFolder();

// Whether the user's messages locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) is Russian: the programs'
// help is then Russian.
bool userLocaleIsRussian();

}  // namespace ProcessMessages
