/*
 * Reads the journal of changes kept in the same database as the student table, and carries out the
 * two operations that rest on it: returning a deleted record and destroying one for good. One set
 * of methods serves a SQLite file and a PostgreSQL server, told apart by whether the connection
 * has a server handle. The operations first make sure that the journal's tables are there, and the
 * two that write then work inside one transaction. Entry numbers give the order of events, and
 * values hang on their entry by its number. A return names the delete it undoes in its note, and
 * later reads recognise it by that text.
 */
#include "records/journal/Journal.h"

#include "records/engines/ArchiveSchema.h"
#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/engines/Schema.h"
#include "records/engines/ServerSession.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <set>

namespace {

using Schema::quoted;

// Table and column names cannot be bound as parameters, so they are quoted once here and put into
// the SQL text with arg(); the values go in through placeholders.
const QString entries = quoted(JournalSchema::entries);
const QString values = quoted(JournalSchema::values);
const QString students = quoted(StudentRecord::tableName);
const QString archive = quoted(ArchiveSchema::table);
const QString key = quoted(StudentRecord::keyField);

struct ActionCode {
    JournalAction action;
    const char *code;  // as the journal stores it
    const char16_t *name;
};
// Read both ways: actionOf goes from the stored code to the action, actionName from the action to
// its caption. An action without a row here would be read back as Unknown and shown with an empty
// name.
constexpr ActionCode actionCodes[] = {
    {JournalAction::Insert, "insert", u"добавление"},  {JournalAction::Update, "update", u"изменение"},
    {JournalAction::Delete, "delete", u"удаление"},    {JournalAction::Fill, "fill", u"заполнение"},
    {JournalAction::Erase, "erase", u"уничтожение"},  {JournalAction::Mend, "mend", u"восстановление журнала"},
    {JournalAction::Restore, "restore", u"восстановление из копии"}, {JournalAction::IntoArchive, "archive", u"перевод в архив"},
    {JournalAction::OutOfArchive, "unarchive", u"возврат из архива"},
};

// A code the table does not list gives Unknown instead of an error, so the history can still be
// read; history() keeps the raw code beside it for actionText to show.
JournalAction actionOf(const QString &code)
{
    for (const ActionCode &known : actionCodes)
        if (code == QLatin1String(known.code))
            return known.action;
    return JournalAction::Unknown;
}

// Keeps a null apart from an empty text: valueText shows the first as «нет значения» and the
// second as an empty pair of quotation marks.
std::optional<QString> textOf(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

// The field's place in the table, for showing a change's values in the windows' order; a field
// the table no longer has comes last.
int fieldOrder(const QString &field)
{
    const int index = StudentRecord::fieldIndex(field);
    return index < 0 ? int(StudentRecord::fields.size()) : index;
}

// The note of an insert that brings a deleted record back, naming the delete entry it undoes:
// "возврат удалённой записи (запись журнала 123)".
const QString returnNotePrefix = QStringLiteral("возврат удалённой записи (запись журнала ");

// For the note "возврат удалённой записи (запись журнала 123)" the part after the prefix is
// "123)", the section before the bracket is "123", and the result is 123. Both tests are needed:
// cutting by length alone could find digits in an unrelated note, and the prefix alone does not
// prove that a number follows.
std::optional<qint64> returnedEntry(const QString &note)
{
    bool ok = false;
    const qint64 entry = note.mid(returnNotePrefix.size()).section(u')', 0, 0).toLongLong(&ok);
    return ok && note.startsWith(returnNotePrefix) ? std::optional<qint64>(entry) : std::nullopt;
}

// The entry number and action of the key's last entry; none when the journal has none for it.
std::optional<std::pair<qint64, JournalAction>> lastEntry(const QSqlDatabase &db, qint64 record)
{
    QSqlQuery last = executedQuery(
        db, QStringLiteral("SELECT \"Номер\", \"Действие\" FROM %1 WHERE \"Код\" = ? ORDER BY \"Номер\" DESC LIMIT 1").arg(entries),
        {record});
    if (!last.next())
        return std::nullopt;
    return std::pair{last.value(0).toLongLong(), actionOf(last.value(1).toString())};
}

bool recordExists(const QSqlDatabase &db, qint64 record)
{
    return executedQuery(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(students, key), {record}).next();
}

// The last fill before the entry `before` (before any, when none), which brought in a record that
// no insert of its own did.
std::optional<JournalEntry> fillBefore(const QSqlDatabase &db, std::optional<qint64> before)
{
    // The condition and its parameter come and go together, so that the count of placeholders
    // matches the list bound to them.
    QSqlQuery fill = executedQuery(
        db,
        QStringLiteral("SELECT \"Номер\", \"Время\", \"Автор\", \"Описание\" FROM %1 WHERE \"Действие\" = 'fill' %2 "
                       "ORDER BY \"Номер\" DESC LIMIT 1")
            .arg(entries, before ? QStringLiteral("AND \"Номер\" < ?") : QString()),
        before ? QVariantList{*before} : QVariantList{});
    if (!fill.next())
        return std::nullopt;
    // The key and the raw code stay unset: the query does not read them, and actionText needs the
    // raw code for Unknown alone.
    JournalEntry entry;
    entry.number = fill.value(0).toLongLong();
    entry.time = QDateTime::fromString(fill.value(1).toString(), Qt::ISODateWithMs);
    entry.author = textOf(fill.value(2));
    entry.action = JournalAction::Fill;
    entry.note = fill.value(3).toString();
    return entry;
}

// The values a delete recorded, by field.
std::vector<std::pair<QString, QVariant>> deletedValues(const QSqlDatabase &db, qint64 entry)
{
    // A delete's values stand in the "before" column. They are kept as QVariant, not as text, so
    // that undelete can bind them again as they were read.
    QSqlQuery read =
        executedQuery(db, QStringLiteral("SELECT \"Поле\", \"До\" FROM %1 WHERE \"Запись\" = ?").arg(values), {entry});
    std::vector<std::pair<QString, QVariant>> fields;
    while (read.next())
        fields.emplace_back(read.value(0).toString(), read.value(1));
    return fields;
}

}  // namespace

// Unknown has no row in the table, so it gives an empty text; actionText deals with it before
// coming here.
QString actionName(JournalAction action)
{
    for (const ActionCode &known : actionCodes)
        if (known.action == action)
            return QString::fromUtf16(known.name);
    return {};
}

QString actionText(const JournalEntry &entry)
{
    if (entry.action == JournalAction::Unknown)
        return QStringLiteral("неизвестное действие «%1»").arg(entry.actionCode);
    return actionName(entry.action);
}

// Tells whether an insert brought a deleted record back, by its note or, without one, by its
// values. `previous` is the entry to compare with and may be null, in which case the note alone
// decides. The entries should come from history(), whose sorting the comparison of values relies
// on.
bool isReturn(const JournalEntry &entry, const JournalEntry *previous)
{
    if (entry.action == JournalAction::Insert && returnedEntry(entry.note))
        return true;  // this program's return names the delete it undoes, under whatever key
    // Both entries hold their values in the table's field order, and neither holds a field that had no value.
    return entry.action == JournalAction::Insert && previous && previous->action == JournalAction::Delete
        && previous->key == entry.key
        && std::equal(entry.values.begin(), entry.values.end(), previous->values.begin(), previous->values.end(),
                      [](const JournalValue &put, const JournalValue &removed) {
                          // What the insert put must be what the delete removed, pair by pair.
                          // std::equal is given both ends, so lists of different length are
                          // unequal: a delete of a surname and a group is not undone by an insert
                          // of the surname alone.
                          return put.field == removed.field && put.after == removed.before;
                      });
}

QString authorText(const std::optional<QString> &author)
{
    return author ? *author : QStringLiteral("другая программа");
}

QString valueText(const std::optional<QString> &value)
{
    return value ? QStringLiteral("«%1»").arg(*value) : QStringLiteral("нет значения");
}

// `returned` is what undelete gave back. For key 12 returned as 40, the text says that 12 came
// back as 40 because 12 is taken.
QString returnedText(qint64 key, qint64 returned)
{
    if (returned == key)
        return QStringLiteral("Запись с кодом %1 восстановлена").arg(QString::number(key));
    return QStringLiteral("Запись с кодом %1 восстановлена под новым кодом %2: код %1 занят другой записью")
        .arg(QString::number(key), QString::number(returned));
}

QString localTimeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

Journal::Journal(const Connection &connection) : m_connection(connection) {}

QSqlDatabase Journal::database() const
{
    return m_connection.database();
}

bool Journal::onServer() const
{
    return m_connection.serverHandle() != nullptr;
}

void Journal::requireJournal() const
{
    // Every operation starts here, outside any transaction: a session the server ended since is
    // opened again before anything is sent.
    if (PGconn *server = m_connection.serverHandle())
        ServerSession::resumeIfEnded(server);
    // Each of its tables: a file this program may only read keeps a journal that lost one as it is.
    QSqlQuery found = onServer()
        ? executedQuery(database(), QStringLiteral("SELECT to_regclass(?) IS NOT NULL AND to_regclass(?) IS NOT NULL"),
                        {entries, values})
        : executedQuery(database(),
                        QStringLiteral("SELECT count(*) = 3 FROM sqlite_master WHERE type = 'table' AND name IN (?, ?, ?)"),
                        {JournalSchema::entries, JournalSchema::values, JournalSchema::author});
    // On a server, to_regclass gives null for a table that is not there, so the loss of either one
    // makes the answer false; in a file the count has to reach three.
    if (found.next() && found.value(0).toBool())
        return;
    throw DatabaseError(QStringLiteral("В базе данных «%1» нет журнала изменений или его части: она создана прежней "
                                       "версией программы, или другая программа удалила таблицу журнала. Журнал "
                                       "появится, когда её откроет для записи программа или anketa-db (на сервере — "
                                       "владелец таблицы).")
                            .arg(m_connection.target()));
}

std::vector<JournalEntry> Journal::history(std::optional<qint64> record) const
{
    requireJournal();
    // The left join gives a row for each value of an entry, and one row with empty value columns
    // for an entry that has none, so that fills and erases are not lost from the history.
    QSqlQuery read = executedQuery(
        database(),
        QStringLiteral("SELECT j.\"Номер\", j.\"Время\", j.\"Автор\", j.\"Действие\", j.\"Код\", j.\"Описание\", "
                       "v.\"Поле\", v.\"До\", v.\"После\" FROM %1 j LEFT JOIN %2 v ON v.\"Запись\" = j.\"Номер\" "
                       "%3 ORDER BY j.\"Номер\"")
            .arg(entries, values, record ? QStringLiteral("WHERE j.\"Код\" = ?") : QString()),
        record ? QVariantList{*record} : QVariantList{});
    std::vector<JournalEntry> history;
    while (read.next()) {
        const qint64 number = read.value(0).toLongLong();
        // Ordering by number keeps an entry's rows together, so a change of number starts a new
        // entry. Entry 7 with three values and entry 8 with none arrive as four rows and become
        // two entries.
        if (history.empty() || history.back().number != number) {
            JournalEntry entry;
            entry.number = number;
            entry.time = QDateTime::fromString(read.value(1).toString(), Qt::ISODateWithMs);
            entry.author = textOf(read.value(2));
            entry.actionCode = read.value(3).toString();
            entry.action = actionOf(entry.actionCode);
            // An entry that belongs to no single record has a null key; it is left unset rather
            // than turned into 0.
            if (!read.value(4).isNull())
                entry.key = read.value(4).toLongLong();
            entry.note = read.value(5).toString();
            history.push_back(std::move(entry));
        }
        // A null field name is the join's empty row, not a value.
        if (!read.value(6).isNull())
            history.back().values.push_back({read.value(6).toString(), textOf(read.value(7)), textOf(read.value(8))});
    }
    // The query sets no order within an entry, so the values are sorted here. isReturn compares
    // two entries position by position and depends on it.
    for (JournalEntry &entry : history)
        std::stable_sort(entry.values.begin(), entry.values.end(), [](const JournalValue &a, const JournalValue &b) {
            // Fields the table no longer has share the last place; the stable sort leaves them in
            // the order they were read.
            return fieldOrder(a.field) < fieldOrder(b.field);
        });
    return history;
}

std::optional<JournalEntry> Journal::erasure(qint64 record) const
{
    requireJournal();
    QSqlQuery read = executedQuery(database(), JournalSchema::erasureQuery(onServer() ? Schema::Engine::Server : Schema::Engine::File),
                                   {record});
    if (!read.next())
        return std::nullopt;
    // The query gives number, time, author and note; the key is the one that was asked for.
    return JournalEntry{read.value(0).toLongLong(), QDateTime::fromString(read.value(1).toString(), Qt::ISODateWithMs),
                        textOf(read.value(2)), JournalAction::Erase, record, read.value(3).toString(), {}};
}

// Lists the deletes that still stand. For an insert of the same key, the nested NOT EXISTS pairs
// compare the two sets of values: nothing the delete took is missing or different, and no field is
// added. After a delete of surname A and group 5, an insert of exactly these undoes it, while one
// of A alone, or with a phone added, does not. A delete whose preceding entry for the key is a
// move into the archive is left out: with 10 as the move and 11 as the delete, 11 is not listed.
std::vector<DeletedStudent> Journal::deleted() const
{
    requireJournal();
    const QSqlDatabase db = database();
    // Returns this program made, under whatever key, by the delete entries they name.
    std::set<qint64> returned;
    // The prefix has no LIKE wildcards of its own, so it matches literally; returnedEntry then
    // checks what follows it.
    QSqlQuery notes = executedQuery(db, QStringLiteral("SELECT \"Описание\" FROM %1 WHERE \"Действие\" = 'insert' AND \"Описание\" LIKE ?")
                                            .arg(entries),
                                    {returnNotePrefix + u'%'});
    while (notes.next())
        if (const std::optional<qint64> entry = returnedEntry(notes.value(0).toString()))
            returned.insert(*entry);
    // Ends the reading of the notes before the next query runs on the connection.
    notes = QSqlQuery();

    // Holds one placeholder and is put into the query three times, so the three field names bound
    // below fill them from left to right.
    const QString valueOf = QStringLiteral("(SELECT v.\"До\" FROM %1 v WHERE v.\"Запись\" = j.\"Номер\" AND v.\"Поле\" = ?)").arg(values);
    // A delete is undone by the record's destruction, or by its return: an insert of that key with
    // every value the delete took (as an earlier version brought it back), or one that names it.
    // Another record given the key meanwhile undoes nothing.
    QSqlQuery read = executedQuery(
        db,
        QStringLiteral("SELECT j.\"Номер\", j.\"Время\", j.\"Автор\", j.\"Код\", %3, %3, %3 FROM %1 j "
                       "WHERE j.\"Действие\" = 'delete' "
                       // The delete of a move into the archive follows the move's own entry.
                       "AND NOT EXISTS (SELECT 1 FROM %1 a WHERE a.\"Действие\" = 'archive' AND a.\"Номер\" = "
                       "  (SELECT max(p.\"Номер\") FROM %1 p WHERE p.\"Код\" = j.\"Код\" AND p.\"Номер\" < j.\"Номер\")) "
                       "AND NOT EXISTS (SELECT 1 FROM %1 l WHERE l.\"Код\" = j.\"Код\" AND l.\"Номер\" > j.\"Номер\" AND l.\"Действие\" = 'erase') "
                       "AND NOT EXISTS (SELECT 1 FROM %1 r WHERE r.\"Код\" = j.\"Код\" AND r.\"Номер\" > j.\"Номер\" AND r.\"Действие\" = 'insert' "
                       "  AND NOT EXISTS (SELECT 1 FROM %2 a WHERE a.\"Запись\" = j.\"Номер\" AND NOT EXISTS "
                       "    (SELECT 1 FROM %2 b WHERE b.\"Запись\" = r.\"Номер\" AND b.\"Поле\" = a.\"Поле\" AND b.\"После\" = a.\"До\")) "
                       "  AND NOT EXISTS (SELECT 1 FROM %2 b WHERE b.\"Запись\" = r.\"Номер\" AND NOT EXISTS "
                       "    (SELECT 1 FROM %2 a WHERE a.\"Запись\" = j.\"Номер\" AND a.\"Поле\" = b.\"Поле\"))) "
                       "ORDER BY j.\"Номер\"")
            .arg(entries, values, valueOf),
        {StudentRecord::fieldName(1), StudentRecord::fieldName(2), QStringLiteral("Группа")});
    std::vector<DeletedStudent> students;
    while (read.next()) {
        // Dropped here and not in the SQL, which looks for inserts under the same key and would
        // miss a record returned under a new one.
        if (returned.count(read.value(0).toLongLong()))
            continue;
        // The columns are not in the struct's order: the entry number, read first, goes last,
        // where undelete picks it up.
        students.push_back({read.value(3).toLongLong(), QDateTime::fromString(read.value(1).toString(), Qt::ISODateWithMs),
                            textOf(read.value(2)), textOf(read.value(4)), textOf(read.value(5)), textOf(read.value(6)),
                            read.value(0).toLongLong()});
    }
    return students;
}

qint64 Journal::undelete(qint64 record) const
{
    requireJournal();
    const QSqlDatabase db = database();
    const Schema::Engine engine = onServer() ? Schema::Engine::Server : Schema::Engine::File;
    qint64 returnedAs = record;
    // The delete is chosen inside the transaction that inserts the record, so the choice and the
    // insert are committed together or not at all.
    inTransaction(db, [&] {
        // The latest delete of the key that nothing undid since.
        std::optional<qint64> entry;
        // The list is ordered by entry number, so the last match is the latest: with deletes 10
        // and 20 of one key both standing, 20 is returned.
        for (const DeletedStudent &student : deleted())
            if (student.key == record)
                entry = student.entry;
        if (!entry)
            throw DatabaseError(QStringLiteral("Запись с кодом %1 не числится среди удалённых: восстанавливать нечего")
                                    .arg(QString::number(record)));
        // Another record took the key meanwhile: the student comes back under a key of their own.
        const bool keyTaken = recordExists(db, record);
        QStringList columns, marks;
        QVariantList parameters;
        // With the key taken, the column is left out of the INSERT and the database gives the
        // record a new key, which RETURNING reports.
        if (!keyTaken) {
            columns << key;
            marks << QStringLiteral("?");
            parameters << record;
        }
        // Columns, marks and parameters must grow together, because the values are bound by
        // position. Fields that had no value were not recorded by the delete and so are left out.
        for (const auto &[field, value] : deletedValues(db, *entry)) {
            columns << quoted(field);
            marks << QStringLiteral("?");
            parameters << value;
        }
        // returnedEntry parses this text back, so its prefix, number and closing bracket must stay
        // as that function expects them. Changing the wording would make deleted() list records
        // already returned under a new key.
        const QString note = returnNotePrefix + QString::number(*entry) + u')';
        JournalSchema::noteNextEntry(db, engine, note);
        const auto insert = [&] {
            QSqlQuery inserted = executedQuery(
                db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4").arg(students, columns.join(u','), marks.join(u','), key),
                parameters);
            returnedAs = inserted.next() ? inserted.value(0).toLongLong() : record;
            // The new key has been read; the statement is let go before further work on the same
            // connection.
            inserted = QSqlQuery();
            JournalSchema::noteLastEntry(db, engine, note);
        };
        JournalSchema::writeAsThisAccount(db, engine, insert);
    });
    // Differs from `record` when the key was taken; returnedText words both cases.
    return returnedAs;
}

// Gathers what the record was, deletes it with its history, writes the erase's own entry and hands
// the result to `beforeCommit`. The order matters because the extract and the values are read from
// rows that the later steps remove. An exception from `beforeCommit` leaves the function before
// the commit.
ErasedRecord Journal::erase(qint64 record, const std::function<void(const ErasedRecord &)> &beforeCommit) const
{
    requireJournal();
    const QSqlDatabase db = database();
    ErasedRecord erased;
    inTransaction(db, [&] {
        erased.key = record;
        erased.extract = history(record);
        // Without an insert of its own the record came in with a fill, so the last fill before its
        // first entry is put in front of the extract. If the record's entries start at 50 and
        // there were fills at 3 and 40, the extract begins with 40. With no entries for the key,
        // the latest fill of the whole journal is taken.
        if (std::none_of(erased.extract.begin(), erased.extract.end(),
                         [](const JournalEntry &entry) { return entry.action == JournalAction::Insert; })) {
            const std::optional<qint64> first = erased.extract.empty() ? std::nullopt : std::optional(erased.extract.front().number);
            if (std::optional<JournalEntry> fill = fillBefore(db, first))
                erased.extract.insert(erased.extract.begin(), std::move(*fill));
        }
        const auto last = lastEntry(db, record);
        // Only the last entry counts. A key that was destroyed once and then given to another
        // record has later entries, so it can be erased again.
        if (last && last->second == JournalAction::Erase)
            throw DatabaseError(QStringLiteral("Запись с кодом %1 уже уничтожена").arg(QString::number(record)));

        // What the record held: as the table or the archive has it, or as its delete recorded it.
        std::vector<std::pair<QString, QVariant>> held;
        // Copies the row's columns into `held` and tells whether there was a row. The key and the
        // archive's own date and reason are passed over, as they are not fields of the student's
        // data.
        const auto heldIn = [&](const QString &table) {
            QSqlQuery row = executedQuery(db, QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, key), {record});
            if (!row.next())
                return false;
            const QSqlRecord columns = row.record();
            for (int c = 0; c < columns.count(); ++c)
                if (!QStringList{StudentRecord::keyField, ArchiveSchema::dateField, ArchiveSchema::reasonField}.contains(columns.fieldName(c)))
                    held.emplace_back(columns.fieldName(c), row.value(c));
            // A reason X with the stored date 2024-06-30 gives «X, 30.06.2024».
            if (table == archive)
                erased.archived = QStringLiteral("%1, %2").arg(
                    row.value(ArchiveSchema::reasonField).toString(),
                    QDate::fromString(row.value(ArchiveSchema::dateField).toString(), Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy")));
            return true;
        };
        // The archive is searched when the student table has no such row, so `archived` means that
        // the data came from there. The delete from the archive and the wording of the note depend
        // on it.
        const bool listed = heldIn(students);
        const bool archived = !listed && heldIn(archive);
        if (!listed && !archived) {
            // With no row left, the record can still be destroyed if its last entry is a delete,
            // whose recorded values then stand in for the row. Another last entry, or none, means
            // there is nothing to destroy.
            if (!last || last->second != JournalAction::Delete)
                throw DatabaseError(QStringLiteral("Записи с кодом %1 нет ни в базе данных, ни в архиве, ни среди удалённых")
                                        .arg(QString::number(record)));
            held = deletedValues(db, last->first);
        }
        for (const auto &[field, value] : held) {
            // A column without a value is not reported as destroyed; an empty text is, because it
            // is not null.
            if (value.isNull())
                continue;
            erased.fields.push_back(field);
            if (field == StudentRecord::fieldName(1))
                erased.surname = value.toString();
            else if (field == StudentRecord::fieldName(2))
                erased.name = value.toString();
            else if (field == StudentRecord::fieldName(3))
                erased.patronymic = value.toString();
        }
        // Neither SELECT * nor the journal's rows promise the order used for display, so the names
        // are put into it here.
        std::sort(erased.fields.begin(), erased.fields.end(),
                  [](const QString &a, const QString &b) { return fieldOrder(a) < fieldOrder(b); });
        // The extract keeps the names of the changed fields but none of their contents, so the act
        // built from it can say what was changed without repeating the data being destroyed.
        for (JournalEntry &entry : erased.extract)
            for (JournalValue &value : entry.values)
                value.before = value.after = std::nullopt;

        // Run even when the record was found elsewhere, in which case it removes no row. The
        // journal is cleared after the tables, so that entries made on account of these deletes go
        // as well.
        executedQuery(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(students, key), {record});
        if (archived)
            executedQuery(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(archive, key), {record});
        // The values go before their entries, because they are found through the entries' numbers;
        // the other way round the subquery would find nothing and the values would stay.
        executedQuery(
            db, QStringLiteral("DELETE FROM %1 WHERE \"Запись\" IN (SELECT \"Номер\" FROM %2 WHERE \"Код\" = ?)").arg(values, entries),
            {record});
        // Earlier erase entries of the key stay, so a key destroyed twice keeps a trace of both.
        // Entries without this key, such as a fill that covers many records, are not touched.
        executedQuery(db, QStringLiteral("DELETE FROM %1 WHERE \"Код\" = ? AND \"Действие\" <> 'erase'").arg(entries), {record});
        const QString note = archived ? QStringLiteral("запись архива и её значения в журнале уничтожены")
                                      : QStringLiteral("запись и её значения в журнале уничтожены");
        // Written after the clean-up, which makes it the key's entry with the highest number; the
        // query below finds it by that.
        JournalSchema::recordEntry(db, onServer() ? Schema::Engine::Server : Schema::Engine::File, QStringLiteral("erase"), record,
                                   note);
        // Number, time and author are read back from the row, so that the act repeats what the
        // journal holds and not values worked out separately.
        QSqlQuery entry = executedQuery(
            db, QStringLiteral("SELECT \"Номер\", \"Время\", \"Автор\" FROM %1 WHERE \"Код\" = ? ORDER BY \"Номер\" DESC LIMIT 1").arg(entries),
            {record});
        entry.next();
        erased.entry = entry.value(0).toLongLong();
        erased.time = QDateTime::fromString(entry.value(1).toString(), Qt::ISODateWithMs);
        erased.author = entry.value(2).toString();
        // Released before the callback, which runs its own statements on this connection.
        entry = QSqlQuery();
        // The extract ends with the erase itself. Its list of values is empty, as the destroyed
        // fields are given by name in erased.fields.
        erased.extract.push_back({erased.entry, erased.time, erased.author, JournalAction::Erase, record, note, {}, QStringLiteral("erase")});
        // Comes last so that the callback sees the complete result, the entry's number included,
        // while the deletes can still be undone.
        beforeCommit(erased);
    });
    return erased;
}
