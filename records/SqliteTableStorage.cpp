/*
 * Reads and writes one SQLite table: rows are read through the raw SQLite handle, which gives
 * their stored bytes, and written through Qt queries. readAll must succeed first, because it
 * records the columns and the key from which the other methods build their SQL, and column indexes
 * count in the order it found. Updates and deletes put the values read earlier into their WHERE
 * clause, so a row that has changed there in the meantime matches nothing and the call returns
 * false rather than overwriting it.
 */
#include "records/SqliteTableStorage.h"

#include "records/Connection.h"
#include "records/Schema.h"
#include "records/UserFacingError.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

namespace {

// A statement on SQLite's own interface, for reading values as the bytes they are stored as.
struct SqliteStatement {
    // When a constructor throws, the destructor does not run, so the failure path finalizes by
    // hand. The message is copied before any further SQLite call can replace it.
    SqliteStatement(sqlite3 *db, const QString &sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(statement);
            throw DatabaseError(message);
        }
    }
    ~SqliteStatement() { sqlite3_finalize(statement); }
    // A copy would hold the same pointer, and the statement would be finalized twice.
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3_stmt *statement = nullptr;
};

// The builder is passed in and cleared here, so readAll can use one for all its rows.
PackedRow packCurrentRow(sqlite3_stmt *statement, PackedRow::Builder &builder)
{
    builder.clear();
    const int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
        // The type is asked before the value is fetched as text, since SQLite leaves it undefined
        // after a conversion. Null is kept apart from empty text, a difference storedBytes relies
        // on when matching.
        if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
            builder.addNull();
        } else {
            // The text must be fetched before its length: SQLite may convert the value first, and
            // the length then counts the converted bytes. An integer 12 is packed as the two bytes
            // "12".
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            builder.addUtf8(text, sqlite3_column_bytes(statement, c));
        }
    }
    return builder.build();
}

// A stored value as the bytes it is stored as, for matching it exactly (text that is not valid
// UTF-8 included); no value matches only none.
QVariant storedBytes(const PackedRow &row, int column)
{
    if (row.isNull(column))
        return QVariant(QMetaType::fromType<QByteArray>());
    const QByteArrayView bytes = row.utf8(column);
    return QByteArray(bytes.data(), bytes.size());
}

// IS is used because = yields null when either side is null and would never match an empty field.
// The cast makes the comparison bytewise, free of the column's collation, and SQLite never holds a
// text equal to a blob, which is what storedBytes binds. A stored integer 12 casts to the bytes
// "12", just as packCurrentRow read it.
QString originalMatches(const QString &quotedColumn)
{
    return QStringLiteral("CAST(%1 AS BLOB) IS ?").arg(quotedColumn);
}

}  // namespace

// The handle must belong to the open connection of `database`, as insert reads back through it the
// row just written through Qt. It is not closed here and must outlive the use of this object.
SqliteTableStorage::SqliteTableStorage(QSqlDatabase database, sqlite3 *handle, QString table)
    : m_database(std::move(database)), m_handle(handle), m_table(std::move(table))
{
}

QString SqliteTableStorage::column(int index) const
{
    return Schema::quoted(m_columns[std::size_t(index)].name);
}

// Needs a key found by readAll. With m_keyColumn at -1 the index is out of range, so a table
// without a usable key must not reach insert, update, remove or readRow.
QString SqliteTableStorage::keyColumn() const
{
    return column(m_keyColumn);
}

StoredTable SqliteTableStorage::readAll()
{
    SqliteStatement read(m_handle, QStringLiteral("SELECT * FROM %1").arg(Schema::quoted(m_table)));
    sqlite3_stmt *statement = read.statement;

    StoredTable table;
    const int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
        // SQLite returns null for a column declared without a type; its declared size becomes 0.
        const char *type = sqlite3_column_decltype(statement, c);
        table.columns.push_back({QString::fromUtf8(sqlite3_column_name(statement, c)),
                                 Schema::declaredSize(QString::fromUtf8(type ? type : ""))});
    }
    // The key is the table's one integer primary key column. A table keyed otherwise (several
    // columns, or text) has no key here: its records can be read, not written.
    int keyColumns = 0;
    QSqlQuery info(m_database);
    if (info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(Schema::quoted(m_table)))) {
        while (info.next()) {
            // In table_info, field 5 is the column's place in the primary key, 0 when it is not
            // part of it; field 1 is the name and field 2 the declared type.
            if (info.value(5).toInt() == 0)
                continue;
            ++keyColumns;
            // The type must be exactly INTEGER, in either case: SQLite makes such a lone key the
            // row's own 64-bit id, while INT does not have that effect.
            if (info.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                for (int c = 0; c < columns; ++c)
                    if (table.columns[std::size_t(c)].name == info.value(1).toString())
                        table.keyColumn = c;
        }
    }
    if (keyColumns != 1)
        table.keyColumn = -1;

    PackedRow::Builder builder;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        table.rows.push_back(packCurrentRow(statement, builder));
    if (step != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_handle)));

    // Stored only after the last row was read, so a load that throws leaves the earlier columns
    // and key in force.
    m_columns = table.columns;
    m_keyColumn = table.keyColumn;
    return table;
}

PackedRow SqliteTableStorage::insert(const std::vector<ColumnValue> &values)
{
    QStringList columns, marks;
    for (const ColumnValue &value : values) {
        columns << column(value.column);
        marks << QStringLiteral("?");
    }
    const QString into = Schema::quoted(m_table);
    // SQLite does not accept an empty column list, hence the DEFAULT VALUES form. RETURNING
    // delivers the new key from the same statement.
    QSqlQuery query = preparedQuery(m_database, values.empty()
                                               ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(into, keyColumn())
                                               : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                                     .arg(into, columns.join(u','), marks.join(u','), keyColumn()));
    for (std::size_t i = 0; i < values.size(); ++i)
        query.bindValue(int(i), textToBind(values[i].value));
    executeQuery(query);
    // A trigger or a conflict clause may have the database skip the row without an error.
    const bool added = query.next();
    const qint64 key = query.value(0).toLongLong();
    // Ends the statement, which may still be waiting to be stepped past its returned row, before
    // readRow starts another on the same table.
    query.finish();
    if (!added)
        throw StorageFailure::rowNotAdded();
    // The database may have completed the record (defaults, a column's type, a trigger): keep
    // what it holds, so that the next write matches the stored values.
    if (std::optional<PackedRow> stored = readRow(key))
        return *std::move(stored);
    throw DatabaseError(QStringLiteral("Добавленная запись не читается из базы данных; она остаётся несохранённой."));
}

// Only the changed columns are compared, so another program's edit to a different column does not
// block the write and is kept. `changes` must not be empty, or the SET list would be.
bool SqliteTableStorage::update(qint64 key, const PackedRow &original, const std::vector<ColumnValue> &changes)
{
    QStringList assignments, conditions;
    for (const ColumnValue &change : changes) {
        assignments << column(change.column) + QStringLiteral(" = ?");
        conditions << originalMatches(column(change.column));
    }
    QSqlQuery query = preparedQuery(m_database, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND %4")
                                               .arg(Schema::quoted(m_table), assignments.join(QStringLiteral(", ")),
                                                    keyColumn(), conditions.join(QStringLiteral(" AND "))));
    // Values are bound in the order of the marks in the SQL: new values, key, old values. Changing
    // one column from A to B binds B, the key, then the bytes of A.
    int position = 0;
    for (const ColumnValue &change : changes)
        query.bindValue(position++, textToBind(change.value));
    query.bindValue(position++, key);
    for (const ColumnValue &change : changes)
        query.bindValue(position++, storedBytes(original, change.column));
    executeQuery(query);
    // The key is unique, so the count is 1 or 0; 0 means the row is gone or a compared column no
    // longer holds its original value.
    return query.numRowsAffected() == 1;
}

// Unlike update, this compares every column except the key, since a delete would lose a change
// made to any of them. A table with nothing but its key is matched by the key alone.
bool SqliteTableStorage::remove(qint64 key, const PackedRow &original)
{
    QStringList conditions;
    for (int c = 0; c < int(m_columns.size()); ++c)
        if (c != m_keyColumn)
            conditions << originalMatches(column(c));
    QSqlQuery query = preparedQuery(m_database, QStringLiteral("DELETE FROM %1 WHERE %2 = ?%3")
                                               .arg(Schema::quoted(m_table), keyColumn(),
                                                    conditions.isEmpty() ? QString()
                                                                         : QStringLiteral(" AND ") + conditions.join(QStringLiteral(" AND "))));
    int position = 0;
    query.bindValue(position++, key);
    // Must skip the same column and run in the same order as the loop that built the conditions,
    // or values would meet the wrong marks.
    for (int c = 0; c < int(m_columns.size()); ++c)
        if (c != m_keyColumn)
            query.bindValue(position++, storedBytes(original, c));
    executeQuery(query);
    return query.numRowsAffected() == 1;
}

std::optional<PackedRow> SqliteTableStorage::readRow(qint64 key)
{
    SqliteStatement read(m_handle, QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(Schema::quoted(m_table), keyColumn()));
    // SQLite numbers parameters from 1, whereas bindValue in the other methods counts from 0.
    sqlite3_bind_int64(read.statement, 1, key);
    // Packed values are found by position, so a row with a different number of columns from what
    // readAll recorded is refused.
    if (sqlite3_column_count(read.statement) != int(m_columns.size()))
        throw StorageFailure::columnsChanged(m_table);
    PackedRow::Builder builder;
    const int step = sqlite3_step(read.statement);
    if (step == SQLITE_ROW)
        return packCurrentRow(read.statement, builder);
    // Having no such row is a normal result, returned as an empty optional; a failed read, such as
    // a locked database, throws instead.
    if (step != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_handle)));
    return std::nullopt;
}
