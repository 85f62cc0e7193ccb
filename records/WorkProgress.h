#pragma once

#include "records/UserFacingError.h"

#include <QtGlobal>

// Long work (an export, a printed list) tells how far it has got and learns whether to go on,
// without knowing who watches: the window shows a progress dialog with «Отмена», a command nothing.
class WorkProgress {
public:
    virtual ~WorkProgress() = default;
    // `done` of `total` steps are done; false when the user asked to stop.
    virtual bool proceed(qint64 done, qint64 total) = 0;

    // As proceed; throws ActionWithdrawn when the work is to stop, so that its caller leaves
    // nothing behind and nobody is told of a failure.
    void advance(qint64 done, qint64 total)
    {
        if (!proceed(done, total))
            throw ActionWithdrawn();
    }

    // Progress that nobody watches: the work always goes on.
    static WorkProgress &unwatched();
};

inline WorkProgress &WorkProgress::unwatched()
{
    class Unwatched : public WorkProgress {
        bool proceed(qint64, qint64) override { return true; }
    };
    static Unwatched progress;
    return progress;
}
