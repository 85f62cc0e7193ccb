#pragma once

#include "records/copies/SqliteFile.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class Connection;

// The day's safety copy of the file the connection has open, made on a thread of its own so that
// the start does not wait for it. The file is checked first (SQLite's quick check): a damaged one
// is never copied, so that its copies cannot push sound ones out of those kept, and `tellUser` is
// called, on that thread, with what to tell the user. Failures are written to standard error; as
// no copy of the day is left, the next start tries again. A refused copies' folder, which stops the
// copies until it is mended, goes to `tellUser` too. Destroying the object abandons a check or
// copy under way, leaving nothing of it.
class DailySafetyCopy {
public:
    using Report = std::function<void(const QString &message)>;

    // Nothing when the connection is not to a database file.
    static std::unique_ptr<DailySafetyCopy> start(const Connection &connection, QDate today, Report tellUser);
    ~DailySafetyCopy();

private:
    DailySafetyCopy(const QString &registerPath, QDate today, Report tellUser);

    Abandonment m_abandonment;
    std::thread m_thread;
};
