#pragma once

#include "records/engines/ChangeWatcher.h"

#include <functional>
#include <memory>

// A window's list that follows other programs' commits to the register the store has open:
// `readAgain` runs after each. When the register cannot be read now, the list stays as it was,
// standard error says which list (`list`, "Список удалённых студентов") and why, and the next
// change tries again.
std::unique_ptr<ChangeWatcher> followRegister(const char *list, std::function<void()> readAgain);
