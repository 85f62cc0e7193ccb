#include "ui/WaitCursor.h"

#include "records/engines/ServerWait.h"

#include <QApplication>
#include <QCursor>
#include <QThread>

#include <atomic>

namespace WaitCursor {

namespace {

std::atomic<int> shown{0};
bool showing = false;  // the window's thread's alone

}  // namespace

void install()
{
    ServerWait::setObserver([](std::chrono::milliseconds waited, bool ended) {
        if (!qApp || QThread::currentThread() != qApp->thread())
            return;
        if (ended) {
            if (std::exchange(showing, false))
                QApplication::restoreOverrideCursor();
            return;
        }
        if (!showing && waited.count() >= showAfterMilliseconds) {
            showing = true;
            ++shown;
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        // What was drawn meanwhile (the wait cursor, a box's text) reaches the screen; nothing else
        // runs, since the data set is in the middle of its operation.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    });
}

During::During()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

During::~During()
{
    QApplication::restoreOverrideCursor();
}

int timesShown()
{
    return shown;
}

}  // namespace WaitCursor
