#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class Connection;
class QSqlDatabase;

// Unknown: an action a later version may write, which this one shows as it is stored.
enum class JournalAction { Insert, Update, Delete, Fill, Erase, Mend, Restore, IntoArchive, OutOfArchive, Unknown };

// A field's value before and after a change; an insert has none before, a delete none after.
struct JournalValue {
    QString field;
    std::optional<QString> before;
    std::optional<QString> after;
    friend bool operator==(const JournalValue &, const JournalValue &) = default;
};

struct JournalEntry {
    qint64 number = 0;
    QDateTime time;  // UTC
    std::optional<QString> author;  // none: another program wrote to the file
    JournalAction action = JournalAction::Insert;
    std::optional<qint64> key;  // the record's "Код"; none for a fill
    QString note;  // what a fill or an erase was
    std::vector<JournalValue> values;  // in the table's field order
    QString actionCode;  // the action as the journal stores it, for one this version does not know
};

// A student whose record was deleted and not brought back since, as its delete recorded it; a
// student moved into the archive is not one.
struct DeletedStudent {
    qint64 key = 0;
    QDateTime time;
    std::optional<QString> author;
    std::optional<QString> surname, name, group;
    qint64 entry = 0;  // the journal's entry of the delete
};

// What an erase destroyed, for its act.
struct ErasedRecord {
    qint64 key = 0;
    qint64 entry = 0;  // the erase's own entry
    QDateTime time;
    QString author;
    std::optional<QString> surname, name, patronymic;
    std::vector<QString> fields;  // the fields that held a value
    // Why and since when the record was in the archive ("выпуск, 30.06.2025"); empty when it was
    // in the list or among the deleted.
    QString archived;
    // Without their values: the fill that brought the record in when no insert did, the record's
    // entries, and the erase's own.
    std::vector<JournalEntry> extract;
};

// The journal of a register (see JournalSchema), read only when asked for: a record's history,
// the deleted students, a deleted record brought back, a record destroyed with its trace.
// Failures are thrown as DatabaseError.
class Journal {
public:
    explicit Journal(const Connection &connection);

    // Every entry, or those of the record with this key, oldest first.
    std::vector<JournalEntry> history(std::optional<qint64> key = std::nullopt) const;
    // The record's destruction (an entry without values), when it is the key's last entry.
    std::optional<JournalEntry> erasure(qint64 key) const;
    // Oldest deletion first.
    std::vector<DeletedStudent> deleted() const;
    // Puts the deleted record back with every value it had, as a journalled insert that names the
    // delete it undoes; under its key, or under a new one when another record has the key now.
    // Returns the key it has. Refused when no delete of the key is left to undo.
    qint64 undelete(qint64 key) const;
    // Removes the record and every value of it from the journal, leaving one entry that it was
    // destroyed (and those of earlier erases of its key, which their acts name). The record may
    // already be deleted; refused when neither table nor journal has it.
    // `beforeCommit` is given what was destroyed while it can still be undone: when it throws,
    // nothing is destroyed.
    ErasedRecord erase(qint64 key, const std::function<void(const ErasedRecord &)> &beforeCommit) const;

private:
    QSqlDatabase database() const;
    void requireJournal() const;
    bool onServer() const;

    const Connection &m_connection;
};

// How an action is named to the user: "добавление", "изменение", …
QString actionName(JournalAction action);
// How the entry's action is named to the user; an unknown one by the code it is stored as.
QString actionText(const JournalEntry &entry);
// Whether `entry` is a deleted record's return from the deleted students, which the journal records
// as the insert it is: one with the key of the delete just before it (`previous`, the record's
// entry before this one, if any) that puts back every value that delete removed.
bool isReturn(const JournalEntry &entry, const JournalEntry *previous);
// The author as the user reads it; a file's other programs are named as such.
QString authorText(const std::optional<QString> &author);
// A value as the user reads it: the text in quotes, or that there is none.
QString valueText(const std::optional<QString> &value);
// What a return of the deleted record `key` that brought it back as `returned` tells the user.
QString returnedText(qint64 key, qint64 returned);
// An entry's time in local time, as the windows and the tool show it.
QString localTimeText(const QDateTime &time);
