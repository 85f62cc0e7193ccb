/*
 * Reads a whole table into packed rows and writes single records back, with the values sent as
 * numbered text parameters. readAll must come first: it finds the columns and the key column from
 * which the other operations build their SQL. update and remove compare the values the caller last
 * read with the stored ones inside the same statement, so a record that somebody else has changged
 * meanwhile is left alone and the answer is false. Statements go through execute, which turns a
 * failure into a DatabaseError; only the rollback after a failed read does not.
 */
#include "records/PostgresTableStorage.h"

#include "records/Schema.h"
#include "records/UserFacingError.h"

#include <QStringList>

#include <libpq-fe.h>

#include <memory>

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;
// A statement's parameters as the server's text; no value is sent as none.
using Parameters = std::vector<std::optional<QByteArray>>;

constexpr Oid bpcharType = 1042;
constexpr Oid varcharType = 1043;
constexpr int typeModifierHeader = 4;  // a text type's modifier counts its length word too

const char *const lockNotAvailable = "55P03";
constexpr int readBatch = 1000;  // rows a batch of the whole-table read holds

QString failure(PGconn *connection, const PGresult *result)
{
    if (PQstatus(connection) == CONNECTION_BAD)
        return QStringLiteral("Связь с сервером базы данных прервалась (%1). Ничего не записано; повторите — "
                              "программа подключится к серверу снова.")
            .arg(QString::fromUtf8(PQerrorMessage(connection)).simplified());
    if (result) {
        const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        if (state && qstrcmp(state, lockNotAvailable) == 0)
            return QStringLiteral(
                "Запись сейчас занята: её изменяет другой пользователь, и за время ожидания она не "
                "освободилась. Ничего не записано, ваши изменения остаются на экране; повторите чуть позже.");
        if (const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
            return QString::fromUtf8(primary);
    }
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

Result execute(PGconn *connection, const QString &sql, const Parameters &parameters = {})
{
    // After a restart of the server or a break in the network, the session is opened again, with
    // the settings it was opened with.
    if (PQstatus(connection) == CONNECTION_BAD)
        PQreset(connection);
    // These pointers lead into the byte arrays of `parameters`, which must stay unchanged until
    // the call returns. A null pointer is sent as NULL, so an empty text and no value stay apart.
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const std::optional<QByteArray> &parameter : parameters)
        values.push_back(parameter ? parameter->constData() : nullptr);
    Result result(PQexecParams(connection, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0),
                  &PQclear);
    // libpq may return no result at all, for example when memory runs out; that counts as a
    // failure too.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw DatabaseError(failure(connection, result.get()));
    return result;
}

std::optional<QByteArray> parameter(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    return value->toUtf8();
}

// A stored value as its bytes, to be matched exactly.
std::optional<QByteArray> storedBytes(const PackedRow &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    const QByteArrayView bytes = row.utf8(column);
    return QByteArray(bytes.data(), bytes.size());
}

PackedRow packRow(const PGresult *result, int row, PackedRow::Builder &builder)
{
    // One builder serves many rows, so what the previous row left in it has to go first.
    builder.clear();
    const int columns = PQnfields(result);
    for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result, row, c))
            builder.addNull();
        else
            builder.addUtf8(PQgetvalue(result, row, c), PQgetlength(result, row, c));
    }
    return builder.build();
}

int declaredSize(const PGresult *result, int column)
{
    const Oid type = PQftype(result, column);
    const int modifier = PQfmod(result, column);
    // A varchar(50) column has the modifier 54 and gives 50. A column declared without a length
    // has the modifier -1 and gives 0, as do columns of other types.
    if ((type == varcharType || type == bpcharType) && modifier >= typeModifierHeader)
        return modifier - typeModifierHeader;
    return 0;
}

QString originalMatches(const QString &quotedColumn, int parameterNumber)
{
    // With a plain = a NULL would match nothing, not even another NULL, and a record with an empty
    // field could never be updated or removed. Both texts go in through one arg call, so a %2
    // inside a column name is not taken for a place to fill.
    return QStringLiteral("%1 IS NOT DISTINCT FROM $%2").arg(quotedColumn, QString::number(parameterNumber));
}

}  // namespace

PostgresTableStorage::PostgresTableStorage(PGconn *connection, QString table)
    : m_connection(connection), m_table(std::move(table))
{
}

QString PostgresTableStorage::column(int index) const
{
    // The index must be a column that readAll found. The -1 of a table without a usable key must
    // not get here, so update, remove and readRow are only for tables that have one.
    return Schema::quoted(m_columns[std::size_t(index)].name);
}

// The key is the table's one integer primary key column. A table keyed otherwise (several
// columns, or text) has no key here: its records can be read, not written.
int PostgresTableStorage::findKeyColumn(const std::vector<StoredColumn> &columns)
{
    const Result key = execute(m_connection,
                               QStringLiteral("SELECT a.attname, a.atttypid::regtype::text FROM pg_index i "
                                              "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                                              "WHERE i.indrelid = $1::regclass AND i.indisprimary"),
                               {Schema::quoted(m_table).toUtf8()});
    // The query gives one row for each column of the primary key: none without a key, two for a
    // key over two columns. Only a single row is accepted.
    if (PQntuples(key.get()) != 1)
        return -1;
    static const QStringList integerTypes{QStringLiteral("integer"), QStringLiteral("bigint"), QStringLiteral("smallint")};
    if (!integerTypes.contains(QString::fromUtf8(PQgetvalue(key.get(), 0, 1))))
        return -1;
    const QString name = QString::fromUtf8(PQgetvalue(key.get(), 0, 0));
    for (int c = 0; c < int(columns.size()); ++c)
        if (columns[std::size_t(c)].name == name)
            return c;
    return -1;
}

StoredTable PostgresTableStorage::readAll()
{
    // In batches through a cursor, so that the server's text of the whole table is never held
    // beside the packed rows; the cursor reads one snapshot, as a single statement would.
    execute(m_connection, QStringLiteral("BEGIN READ ONLY"));
    StoredTable table;
    try {
        execute(m_connection, QStringLiteral("DECLARE whole_table NO SCROLL CURSOR FOR SELECT * FROM %1").arg(Schema::quoted(m_table)));
        PackedRow::Builder builder;
        // The first batch also supplies the column names and sizes; a FETCH describes its columns
        // even when the table is empty.
        for (bool first = true;; first = false) {
            const Result batch = execute(m_connection, QStringLiteral("FETCH %1 FROM whole_table").arg(readBatch));
            const PGresult *read = batch.get();
            if (first) {
                for (int c = 0; c < PQnfields(read); ++c)
                    table.columns.push_back({QString::fromUtf8(PQfname(read, c)), declaredSize(read, c)});
            }
            const int rows = PQntuples(read);
            for (int row = 0; row < rows; ++row)
                table.rows.push_back(packRow(read, row, builder));
            // A batch that isn't full is the last. 2500 rows come as 1000, 1000 and 500; exactly
            // 2000 rows need a third, empty batch to show the end.
            if (rows < readBatch)
                break;
        }
        execute(m_connection, QStringLiteral("COMMIT"));
    } catch (const DatabaseError &) {
        // Sent directly, not through execute, which could throw and hide the first error. The
        // outcome is ignored: the aim is to end the transaction, so that the connection can take
        // other statements.
        Result(PQexec(m_connection, "ROLLBACK"), &PQclear);
        throw;
    }
    table.keyColumn = findKeyColumn(table.columns);
    // Remembered only now that everything has succeeded, so a failed read leaves the columns and
    // key of the previous one in force.
    m_columns = table.columns;
    m_keyColumn = table.keyColumn;
    return table;
}

PackedRow PostgresTableStorage::insert(const std::vector<ColumnValue> &values)
{
    QStringList columns, marks;
    Parameters parameters;
    for (const ColumnValue &value : values) {
        columns << column(value.column);
        parameters.push_back(parameter(value.value));
        // The parameter has just been added, so the size is its number: the first value gets $1.
        // Columns absent from `values` are not named in the statement and get their defaults from
        // the server.
        marks << QStringLiteral("$%1").arg(parameters.size());
    }
    const QString into = Schema::quoted(m_table);
    // The row comes back as stored, completed by the server (the key, defaults, triggers).
    const Result result = execute(m_connection,
                                  values.empty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING *").arg(into)
                                                 : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING *")
                                                       .arg(into, columns.join(u','), marks.join(u',')),
                                  parameters);
    // A trigger or a rule may have the server skip the row without an error.
    if (PQntuples(result.get()) != 1 || PQnfields(result.get()) != int(m_columns.size()))
        throw StorageFailure::rowNotAdded();
    PackedRow::Builder builder;
    return packRow(result.get(), 0, builder);
}

// Changing columns a and b of record 7 gives SET a = $1, b = $2 WHERE key = $3, then compares a
// with $4 and b with $5, their values in `original`. Only the changed columns are compared, so
// another user's change to a different column neither blocks this one nor is overwritten.
// `changes` must not be empty, or the statement would have nothing to set.
bool PostgresTableStorage::update(qint64 key, const PackedRow &original, const std::vector<ColumnValue> &changes)
{
    QStringList assignments, conditions;
    Parameters parameters;
    for (const ColumnValue &change : changes) {
        parameters.push_back(parameter(change.value));
        assignments << QStringLiteral("%1 = $%2").arg(column(change.column), QString::number(parameters.size()));
    }
    parameters.push_back(QByteArray::number(key));
    const qsizetype keyParameter = parameters.size();
    for (const ColumnValue &change : changes) {
        parameters.push_back(storedBytes(original, change.column));
        conditions << originalMatches(column(change.column), int(parameters.size()));
    }
    const Result result = execute(m_connection,
                                  QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4 AND %5")
                                      .arg(Schema::quoted(m_table), assignments.join(QStringLiteral(", ")),
                                           column(m_keyColumn), QString::number(keyParameter),
                                           conditions.join(QStringLiteral(" AND "))),
                                  parameters);
    // The server reports the number of rows as text. "0" means that the record is gone or that one
    // of the compared values is no longer the one read.
    return qstrcmp(PQcmdTuples(result.get()), "1") == 0;
}

// Unlike update, this compares every column except the key, so a record changed anywhere since it
// was read is not deleted. The key is $1 and the compared values start at $2.
bool PostgresTableStorage::remove(qint64 key, const PackedRow &original)
{
    QStringList conditions;
    Parameters parameters{QByteArray::number(key)};
    for (int c = 0; c < int(m_columns.size()); ++c) {
        if (c == m_keyColumn)
            continue;
        parameters.push_back(storedBytes(original, c));
        conditions << originalMatches(column(c), int(parameters.size()));
    }
    // A table that has only its key column leaves nothing to compare, and the AND must then go as
    // well.
    const Result result = execute(m_connection,
                                  QStringLiteral("DELETE FROM %1 WHERE %2 = $1%3")
                                      .arg(Schema::quoted(m_table), column(m_keyColumn),
                                           conditions.isEmpty() ? QString()
                                                                : QStringLiteral(" AND ") + conditions.join(QStringLiteral(" AND "))),
                                  parameters);
    return qstrcmp(PQcmdTuples(result.get()), "1") == 0;
}

std::optional<PackedRow> PostgresTableStorage::readRow(qint64 key)
{
    const Result result = execute(m_connection,
                                  QStringLiteral("SELECT * FROM %1 WHERE %2 = $1").arg(Schema::quoted(m_table), column(m_keyColumn)),
                                  {QByteArray::number(key)});
    // Callers find fields by the positions readAll saw, so a row with another number of columns
    // can't be used. This is checked before the row count, so it is noticed even when the record
    // is gone.
    if (PQnfields(result.get()) != int(m_columns.size()))
        throw StorageFailure::columnsChanged(m_table);
    if (PQntuples(result.get()) == 0)
        return std::nullopt;
    PackedRow::Builder builder;
    return packRow(result.get(), 0, builder);
}
