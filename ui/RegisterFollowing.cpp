/*
 * Runs a list's reread from a change watcher on the store's connection, reporting a
 * UserFacingError on standard error.
 */
#include "ui/RegisterFollowing.h"

#include "records/Unit3.h"
#include "records/UserFacingError.h"

#include <cstdio>

std::unique_ptr<ChangeWatcher> followRegister(const char *list, std::function<void()> readAgain)
{
    // Captures only the pointer `list`, so its text must outlive the watcher.
    return ChangeWatcher::start(DataModule3->ADOConnection1, [list, readAgain = std::move(readAgain)] {
        try {
            readAgain();
        } catch (const UserFacingError &e) {
            std::fprintf(stderr, "%s не обновлён: %s\n", list, e.message().toUtf8().constData());
        }
    });
}
