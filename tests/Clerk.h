#pragma once

#include "records/engines/Connection.h"
#include "records/dataset/TableDataSet.h"
#include "records/UserFacingError.h"

#include <QMetaType>
#include <QString>

Q_DECLARE_METATYPE(ConflictChoice)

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

// Two clerks on `target` (at least three students) meet over the first student's surname: the other
// clerk saves "Павлова-C1" and a first name, this one had changed the surname to "Павлова-C2" and
// is told of the conflict. Then `action` ("move", "search", "filter", "insert", "close") on the
// record in conflict must ask once and do as `choice` says; going back, the explicit save then
// writes over without a question. QTest failures are recorded as usual.
void verifyConflictChoice(const QString &target, const QString &action, ConflictChoice choice);
// The columns "action" and "choice" of verifyConflictChoice, a row for every action and choice.
void addConflictChoiceRows();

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
