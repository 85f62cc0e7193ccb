#pragma once

#include "records/Connection.h"
#include "records/TableDataSet.h"
#include "records/UserFacingError.h"

#include <QString>

// One clerk's program on a register (a file or a server): its own connection and its own copy of
// the table, as another program using the same register has.
struct Clerk {
    Connection connection;
    TableDataSet students;

    explicit Clerk(const QString &target, int lockTimeout = 5000);
    ~Clerk();
    QString current(const QString &field = QStringLiteral("ФамилияСТ")) const;
    // Edits the current record: one field changed, nothing written yet.
    void change(const QString &field, const QString &text);
};

// The message of the user-facing error `work` raises, or "<no error>".
template <typename Work>
QString errorOf(Work work)
{
    try {
        work();
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
