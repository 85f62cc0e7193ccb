#include "tools/FilledDatabase.h"

#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/engines/NewRegister.h"
#include "records/engines/Schema.h"
#include "records/UserFacingError.h"
#include "tools/ServerCopy.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace {

QString insertStatement(bool withKey)
{
    QStringList columns, marks;
    for (size_t i = withKey ? 0 : 1; i < StudentRecord::fields.size(); ++i) {
        columns << Schema::quoted(StudentRecord::fieldName(int(i)));
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(Schema::quoted(StudentRecord::tableName), columns.join(u','), marks.join(u','));
}

// The server holds a text column to its declared size, as a file does not (an imported register
// may hold longer text): such values are named before anything is written, rather than cut.
class OverlongValues {
public:
    void note(const QString &key, int field, qsizetype length)
    {
        if (++m_count <= 10)
            m_named << QStringLiteral("запись %1, поле «%2»: знаков %3 при размере %4")
                           .arg(key, StudentRecord::fieldName(field), QString::number(length),
                                QString::number(StudentRecord::fields[std::size_t(field)].declaredSize));
    }
    bool any() const { return m_count > 0; }
    void throwIfAny()
    {
        if (m_count == 0)
            return;
        if (m_count > m_named.size())
            m_named << QStringLiteral("и ещё %1").arg(QString::number(m_count - m_named.size()));
        throw DatabaseError(QStringLiteral("на сервере текст не может быть длиннее размера поля, а у значений (%1) он длиннее: %2. "
                                           "Сократите их в файле и повторите")
                                .arg(QString::number(m_count), m_named.join(QStringLiteral("; "))));
    }

private:
    QStringList m_named;
    qsizetype m_count = 0;
};

void checkSizesForServer(const StudentRows &rows)
{
    OverlongValues overlong;
    rows([&](const StudentRow &row) {
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            const int size = StudentRecord::fields[i + 1].declaredSize;
            // UTF-16 units are never fewer than the characters, which are counted only beyond.
            if (size <= 0 || !row.values[i] || row.values[i]->size() <= size)
                continue;
            if (const qsizetype length = row.values[i]->toUcs4().size(); length > size)
                overlong.note(row.key ? QString::number(*row.key) : QStringLiteral("без кода"), int(i) + 1, length);
        }
    });
    overlong.throwIfAny();
}

// Notes each value of a stored row longer than its field; true when there is one.
bool noteOverlong(const PackedRow &row, const std::vector<int> &fieldOf, int keyColumn, OverlongValues &overlong)
{
    bool found = false;
    for (int c = 0; c < int(fieldOf.size()); ++c) {
        const int size = fieldOf[std::size_t(c)] < 0 ? 0 : StudentRecord::fields[std::size_t(fieldOf[std::size_t(c)])].declaredSize;
        const QByteArrayView bytes = row.isNull(c) ? QByteArrayView() : row.utf8(c);
        // UTF-8 bytes are never fewer than the characters, which are counted only beyond.
        if (size <= 0 || bytes.size() <= size)
            continue;
        const qsizetype length = std::count_if(bytes.begin(), bytes.end(), [](char b) { return (b & 0xc0) != 0x80; });
        if (length > size) {
            overlong.note(row.value(keyColumn).value_or(QString()), fieldOf[std::size_t(c)], length);
            found = true;
        }
    }
    return found;
}

// The next key the table gives: above every key it holds and above `usedKeys`, the highest the
// source ever gave (a deleted student's key is never handed out again).
void setNextKey(QSqlDatabase db, Schema::Engine engine, qint64 usedKeys)
{
    const QString table = Schema::quoted(StudentRecord::tableName);
    const QString greater = engine == Schema::Engine::File ? QStringLiteral("max") : QStringLiteral("greatest");
    const QString highest = QStringLiteral("%1(coalesce((SELECT max(%2) FROM %3), 0), :used)")
                                .arg(greater, Schema::quoted(StudentRecord::keyField), table);
    QSqlQuery query(db);
    if (engine == Schema::Engine::File) {
        // SQLite's AUTOINCREMENT keeps the highest key in sqlite_sequence.
        QSqlQuery forget = preparedQuery(db, QStringLiteral("DELETE FROM sqlite_sequence WHERE name = :table"));
        forget.bindValue(QStringLiteral(":table"), StudentRecord::tableName);
        executeQuery(forget);
        query = preparedQuery(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (:table, %1)").arg(highest));
        query.bindValue(QStringLiteral(":table"), StudentRecord::tableName);
    } else {
        // The server's key sequence ignores given keys.
        query = preparedQuery(db, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), %3 + 1, false)")
                                      .arg(table, StudentRecord::keyField, highest));
    }
    query.bindValue(QStringLiteral(":used"), usedKeys);
    executeQuery(query);
}

// The rows onto the server as one stream; those without a key then get keys above the given ones.
// Returns how many it wrote.
qint64 copyRowsToServer(const Connection &connection, const StudentRows &rows, qint64 usedKeys)
{
    checkSizesForServer(rows);
    qint64 withoutKey = 0, withKey = 0;
    qint64 written = copyIntoServer(connection.serverHandle(), rows, true, withoutKey);
    if (withoutKey > 0) {
        setNextKey(connection.database(), Schema::Engine::Server, usedKeys);
        written += copyIntoServer(connection.serverHandle(), rows, false, withKey);
    }
    return written;
}

// The rows through one INSERT each; a row without a key gets the database's next one.
qint64 insertRows(QSqlDatabase db, const StudentRows &rows)
{
    QSqlQuery withKey = preparedQuery(db, insertStatement(true));
    QSqlQuery withoutKey = preparedQuery(db, insertStatement(false));
    qint64 written = 0;
    rows([&](const StudentRow &row) {
        QSqlQuery &insert = row.key ? withKey : withoutKey;
        int position = 0;
        if (row.key)
            insert.bindValue(position++, *row.key);
        for (const std::optional<QString> &value : row.values)
            insert.bindValue(position++, textToBind(value));
        executeQuery(insert);
        ++written;
    });
    return written;
}

// What writes the rows once the table is made or found empty, in the transaction; returns how
// many it wrote.
using Fill = std::function<qint64(const Connection &)>;

Fill studentsFill(const StudentRows &rows, qint64 usedKeys)
{
    return [&rows, usedKeys](const Connection &connection) {
        return connection.serverHandle() ? copyRowsToServer(connection, rows, usedKeys)
                                         : insertRows(connection.database(), rows);
    };
}

// The rows as one transaction and one journal entry naming `source`: the table made first when
// `createTable`, otherwise found empty; then the next key set above `usedKeys` too. Throws
// DatabaseError.
void writeRows(const Connection &connection, const QString &source, bool createTable, qint64 usedKeys, const Fill &fill)
{
    QSqlDatabase db = connection.database();
    const Schema::Engine engine = Schema::engineOf(connection.target());
    const QString table = Schema::quoted(StudentRecord::tableName);
    QSqlQuery query(db);
    if (createTable) {
        executeQuery(query, Schema::createTableStatement(engine));
        JournalSchema::create(db, engine);
    } else {
        executeQuery(query, QStringLiteral("SELECT count(*) FROM %1").arg(table));
        query.next();
        if (const qint64 count = query.value(0).toLongLong(); count > 0)
            throw DatabaseError(QStringLiteral("в таблице уже есть записи (%1); записывать можно только в пустую").arg(count));
    }
    JournalSchema::recordFill(db, engine, source, [&] { return fill(connection); });
    if (engine == Schema::Engine::Server || usedKeys > 0)
        setNextKey(db, engine, usedKeys);
    // A new table gets its change notices once its rows are in, so that they cost the copy nothing.
    if (engine == Schema::Engine::Server && createTable)
        for (const QString &statement : Schema::changeNoticeStatements())
            executeQuery(query, statement);
}

// Writes the rows on `connection` in one transaction; the reason when anything failed.
QString writeInTransaction(const Connection &connection, const QString &source, bool createTable, qint64 usedKeys,
                           const Fill &fill)
{
    try {
        inTransaction(connection.database(), [&] { writeRows(connection, source, createTable, usedKeys, fill); });
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return {};
}

// Opens `target` and writes the rows in one transaction; the reason when anything failed.
QString writeInTransaction(const QString &target, const QString &source, bool createTable, qint64 usedKeys, const Fill &fill)
{
    Connection connection(QStringLiteral("fill-") + QUuid::createUuid().toString());
    try {
        connection.open(target);
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return writeInTransaction(connection, source, createTable, usedKeys, fill);
}

[[noreturn]] void fail(const QString &target, const QString &reason)
{
    throw DatabaseError(QStringLiteral("Не удаётся заполнить базу данных «%1»:\n%2").arg(target, reason));
}

}  // namespace

void createFilledDatabase(const QString &target, const StudentRows &rows, const QString &source, qint64 usedKeys)
{
    if (Schema::engineOf(target) == Schema::Engine::Server) {
        if (const QString failure = writeInTransaction(target, source, true, usedKeys, studentsFill(rows, usedKeys)); !failure.isEmpty())
            fail(target, failure);
        return;
    }
    Schema::refuseTakenName(target);
    NewRegister made(target);
    fillNewRegister(made, rows, source, usedKeys);
    made.takeName();
}

void fillNewRegister(NewRegister &made, const StudentRows &rows, const QString &source, qint64 usedKeys)
{
    if (const QString failure = writeInTransaction(made.connection(), source, true, usedKeys, studentsFill(rows, usedKeys));
        !failure.isEmpty())
        fail(made.path(), failure);
}

StudentRows rowsOf(const std::vector<StudentRow> &rows)
{
    return [&rows](const WriteStudentRow &write) {
        for (const StudentRow &row : rows)
            write(row);
    };
}

void createFilledDatabase(const QString &target, const std::vector<StudentRow> &rows, const QString &source)
{
    createFilledDatabase(target, rowsOf(rows), source);
}

void fillEmptyDatabase(const QString &target, const StudentRows &rows, const QString &source, qint64 usedKeys)
{
    if (const QString failure = writeInTransaction(target, source, false, usedKeys, studentsFill(rows, usedKeys)); !failure.isEmpty())
        fail(target, failure);
}

void copyTableToServer(const QString &target, const StoredRowStream &table, const QString &source, qint64 usedKeys,
                       bool createTable)
{
    const Fill copyTable = [&table](const Connection &connection) {
        std::vector<int> fieldOf;
        QStringList columns;
        for (const StoredColumn &column : table.columns) {
            columns << column.name;
            fieldOf.push_back(StudentRecord::fieldIndex(column.name));
        }
        OverlongValues overlong;
        ServerCopy copy(connection.serverHandle(), columns);
        qint64 written = 0;
        table.rows([&](PackedRow row) {
            // Once a value is too long nothing more is sent, and the transaction is undone: the
            // rest is read for the message, which names every such value.
            if (noteOverlong(row, fieldOf, table.keyColumn, overlong) || overlong.any())
                return;
            for (int c = 0; c < int(table.columns.size()); ++c) {
                if (row.isNull(c))
                    copy.addNoValue();
                else
                    copy.addValue(row.utf8(c));
            }
            copy.endRow();
            ++written;
        });
        copy.finish();
        overlong.throwIfAny();
        return written;
    };
    if (const QString failure = writeInTransaction(target, source, createTable, usedKeys, copyTable); !failure.isEmpty())
        fail(target, failure);
}

bool hasStudentTable(const QString &target)
{
    if (Schema::engineOf(target) == Schema::Engine::File)
        return QFileInfo::exists(target);
    Connection connection(QStringLiteral("probe-") + QUuid::createUuid().toString());
    connection.open(target);
    return connection.database().tables().contains(StudentRecord::tableName);
}

qint64 highestKeyGiven(const Connection &connection)
{
    const QString sql = connection.serverHandle()
        ? QStringLiteral("SELECT pg_sequence_last_value(pg_get_serial_sequence('%1', '%2'))")
              .arg(Schema::quoted(StudentRecord::tableName), StudentRecord::keyField)
        : QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = '%1'").arg(StudentRecord::tableName);
    QSqlQuery query(connection.database());
    executeQuery(query, sql);
    return query.next() ? query.value(0).toLongLong() : 0;
}
