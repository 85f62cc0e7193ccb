/*
 * Moves students between the student table and the archive beside it, and reads the archive. A
 * move, of one record or of a whole group, copies the matching rows with a date and a reason and
 * then deletes them from the list; a return reads the archived row, deletes it and inserts it into
 * the list without those two. Each direction runs in one transaction and inside
 * JournalSchema::writeAsThisAccount, where the order of the statements matters to the journal. The
 * archive's table is checked for before it is used, and refusals are thrown as DatabaseError.
 */
#include "records/yearend/StudentArchive.h"

#include "records/engines/ArchiveSchema.h"
#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/engines/Schema.h"
#include "records/engines/ServerSession.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

using Schema::quoted;

const QString studentTable = quoted(StudentRecord::tableName);
const QString archiveTable = quoted(ArchiveSchema::table);
const QString key = quoted(StudentRecord::keyField);
// Shared by move, which writes the day, and students, which parses it: a change on one side alone
// would make stored days unreadable.
const QString isoDate = QStringLiteral("yyyy-MM-dd");

// Keeps a NULL apart from an empty text, so that a returned record gets back what it had.
std::optional<QString> textOf(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

// The student table's columns as the register has them, each quoted; the archive has them all.
QStringList studentColumns(const QSqlDatabase &db)
{
    // The condition holds for no row, so nothing is fetched, yet the result still describes every
    // column.
    QSqlQuery query = executedQuery(db, QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(studentTable));
    const QSqlRecord record = query.record();
    QStringList columns;
    for (int c = 0; c < record.count(); ++c)
        columns << quoted(record.fieldName(c));
    return columns;
}

Schema::Engine engineOf(const Connection &connection)
{
    return connection.serverHandle() ? Schema::Engine::Server : Schema::Engine::File;
}

}  // namespace

// Missing and empty parts are skipped before joining, so a student without a name but with a
// surname and patronymic gets one space between them, not two.
QString ArchivedStudent::fullName() const
{
    QStringList parts;
    for (const std::optional<QString> &part : {surname, name, patronymic})
        if (part && !part->isEmpty())
            parts << *part;
    return parts.join(u' ');
}

StudentArchive::StudentArchive(const Connection &connection) : m_connection(connection) {}

void StudentArchive::requireTable(const Connection &connection)
{
    if (PGconn *server = connection.serverHandle())
        ServerSession::resumeIfEnded(server);
    QSqlQuery found = connection.serverHandle()
        ? executedQuery(connection.database(), QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {archiveTable})
        : executedQuery(connection.database(), QStringLiteral("SELECT count(*) = 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                        {ArchiveSchema::table});
    if (found.next() && found.value(0).toBool())
        return;
    throw DatabaseError(QStringLiteral("В базе данных «%1» нет архива студентов: она создана прежней версией программы. Архив "
                                       "появится, когда её откроет для записи программа или anketa-db (на сервере — владелец таблицы).")
                            .arg(connection.target()));
}

// Suggestions only: move accepts any reason that is not blank.
const QStringList &StudentArchive::usualReasons()
{
    static const QStringList reasons{QStringLiteral("выпуск"), QStringLiteral("отчисление"),
                                     QStringLiteral("перевод в другое учреждение")};
    return reasons;
}

// The text must be a real day in this form: "30.06.2025" is read, "31.02.2025" gives none.
std::optional<QDate> StudentArchive::dateFromText(const QString &text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// `condition` goes into the SQL as it stands, so it must be an already quoted column name; `value`
// is bound. Returns how many students were moved, and zero is no error here: the callers turn it
// into a message of their own.
qint64 StudentArchive::move(const QString &condition, const QVariant &value, const ArchiveReason &reason) const
{
    if (reason.text.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("Укажите причину перевода в архив"));
    if (!reason.date.isValid())
        throw DatabaseError(QStringLiteral("Укажите дату перевода в архив"));
    requireTable(m_connection);
    const QSqlDatabase db = m_connection.database();
    qint64 moved = 0;
    inTransaction(db, [&] {
        const QString columns = studentColumns(db).join(u',');
        // The move's entry comes just before the delete's, which tells the deleted list it is none of its own.
        JournalSchema::writeAsThisAccount(db, engineOf(m_connection), [&] {
            // The same column list names the target and the source, so the two tables need not
            // order their columns alike. The bound values follow the question marks: date, reason,
            // then the value to match. Rows are copied in key order.
            QSqlQuery copy = executedQuery(db, QStringLiteral("INSERT INTO %1 (%2, %3, %4) SELECT %2, ?, ? FROM %5 WHERE %6 = ? ORDER BY %7")
                                                   .arg(archiveTable, columns, quoted(ArchiveSchema::dateField),
                                                        quoted(ArchiveSchema::reasonField), studentTable, condition, key),
                                           {reason.date.toString(isoDate), reason.text.trimmed(), value});
            // Read before the query is replaced, since the count goes with it; replacing it
            // releases the statement before the rows it read are deleted.
            moved = copy.numRowsAffected();
            copy = QSqlQuery();
            executedQuery(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(studentTable, condition), {value});
        });
    });
    return moved;
}

void StudentArchive::archive(qint64 record, const ArchiveReason &reason) const
{
    if (move(key, record, reason) == 0)
        throw DatabaseError(QStringLiteral("Студента с кодом %1 нет в списке: переводить в архив некого").arg(QString::number(record)));
}

qint64 StudentArchive::archiveGroup(const QString &group, const ArchiveReason &reason) const
{
    // An exact match on the group; students whose group is NULL are never matched.
    const qint64 moved = move(quoted(QStringLiteral("Группа")), group, reason);
    if (moved == 0)
        throw DatabaseError(QStringLiteral("В группе «%1» нет студентов: переводить в архив некого").arg(group));
    return moved;
}

void StudentArchive::unarchive(qint64 record) const
{
    requireTable(m_connection);
    const QSqlDatabase db = m_connection.database();
    inTransaction(db, [&] {
        // Read inside the transaction that deletes the row, as the insert below is built from this
        // copy alone. The `this->` is needed because the parameter hides the method's name.
        const auto fields = this->record(record);
        if (!fields)
            throw DatabaseError(QStringLiteral("Студента с кодом %1 нет в архиве").arg(QString::number(record)));
        // Looked up before anything is changed, so a taken key is refused with its own message and
        // the student stays in the archive.
        if (executedQuery(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(studentTable, key), {record}).next())
            throw DatabaseError(QStringLiteral("Студента с кодом %1 не вернуть из архива: этот код занят другой записью списка")
                                    .arg(QString::number(record)));
        // The three lists grow together, one step per field: three fields give three columns,
        // "?,?,?" and three values in the same order.
        QStringList columns, marks;
        QVariantList values;
        for (const auto &[field, value] : *fields) {
            columns << quoted(field);
            marks << QStringLiteral("?");
            values << textToBind(value);
        }
        // The return's entry before the insert's, as a move's before its delete.
        JournalSchema::writeAsThisAccount(db, engineOf(m_connection), [&] {
            executedQuery(db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(archiveTable, key), {record});
            executedQuery(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(studentTable, columns.join(u','), marks.join(u',')), values);
        });
    });
}

// Without a group both the WHERE clause and its bound value are left out, so the whole archive is
// listed, ordered by key. The columns are read by position and must keep the order of
// ArchivedStudent's members. A stored day that doesn't parse gives an invalid date.
std::vector<ArchivedStudent> StudentArchive::students(const std::optional<QString> &group) const
{
    requireTable(m_connection);
    QSqlQuery read = executedQuery(
        m_connection.database(),
        QStringLiteral("SELECT %1, \"ФамилияСТ\", \"ИмяСТ\", \"ОтчествоСТ\", \"Группа\", %2, %3 FROM %4 %5 ORDER BY %1")
            .arg(key, quoted(ArchiveSchema::dateField), quoted(ArchiveSchema::reasonField), archiveTable,
                 group ? QStringLiteral("WHERE \"Группа\" = ?") : QString()),
        group ? QVariantList{*group} : QVariantList{});
    std::vector<ArchivedStudent> list;
    while (read.next())
        list.push_back({read.value(0).toLongLong(), textOf(read.value(1)), textOf(read.value(2)), textOf(read.value(3)),
                        textOf(read.value(4)), QDate::fromString(read.value(5).toString(), isoDate), read.value(6).toString()});
    return list;
}

// None means that the archive has no such record, while a field without a value is still listed
// with none. Only the student table's columns are selected, which leaves out the archive's date
// and reason, so unarchive can insert the result as it is.
std::optional<std::vector<std::pair<QString, std::optional<QString>>>> StudentArchive::record(qint64 record) const
{
    requireTable(m_connection);
    const QSqlDatabase db = m_connection.database();
    QSqlQuery read = executedQuery(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(studentColumns(db).join(u','), archiveTable, key),
                                   {record});
    if (!read.next())
        return std::nullopt;
    std::vector<std::pair<QString, std::optional<QString>>> fields;
    const QSqlRecord columns = read.record();
    for (int c = 0; c < columns.count(); ++c)
        fields.emplace_back(columns.fieldName(c), textOf(read.value(c)));
    return fields;
}
