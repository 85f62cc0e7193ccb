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
// is never copied, so that its copies cannot push sound ones out of those kept, and `onDamage` is
// called, on that thread, with what to tell the user. Other failures are written to standard
// error; as no copy of the day is left, the next start tries again. Destroying the object abandons
// a check or copy under way, leaving nothing of it.
class DailySafetyCopy {
public:
    using DamageReport = std::function<void(const QString &message)>;

    // Nothing when the connection is not to a database file.
    static std::unique_ptr<DailySafetyCopy> start(const Connection &connection, QDate today, DamageReport onDamage);
    ~DailySafetyCopy();

private:
    DailySafetyCopy(const QString &registerPath, QDate today, DamageReport onDamage);

    Abandonment m_abandonment;
    std::thread m_thread;
};
