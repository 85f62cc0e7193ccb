/*
 * Runs the table's SQL over libpq and packs the replies into rows. Statements go through
 * execute(), which resumes an ended session, waits for the reply and throws a DatabaseError worded
 * by failure(); the rollback alone bypasses it. A whole-table read must stand between
 * beginReading() and endReading(), because its cursor lives only inside a transaction, and
 * abortReading() ends one that failed. Rows are copied out of libpq's result before it is freed.
 */
#include "records/engines/PostgresTableStorage.h"

#include "records/engines/Schema.h"
#include "records/engines/ServerAddress.h"
#include "records/engines/ServerSession.h"
#include "records/engines/ServerWait.h"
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

// What a statement does, for what a lost connection means: a change once sent may have been made.
enum class Statement { Reads, Changes };

// Goes from the most telling cause to the least: a lost connection, two SQLSTATEs with words of
// their own, the server's primary message, and last libpq's text, which is what remains when there
// is no result.
QString failure(PGconn *connection, const PGresult *result, ServerSession::Lost lost)
{
    if (std::optional<QString> message = ServerSession::lostMessage(connection, lost))
        return *message;
    if (result) {
        const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        if (state && qstrcmp(state, lockNotAvailable) == 0)
            return QStringLiteral(
                "Запись сейчас занята: её изменяет другой пользователь, и за время ожидания она не "
                "освободилась. Ничего не записано, ваши изменения остаются на экране; повторите чуть позже.");
        if (state && qstrcmp(state, ServerSession::insufficientPrivilege) == 0)
            return ServerSession::refusedMessage(connection,
                                                 QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)));
        if (const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
            return QString::fromUtf8(primary);
    }
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

Result execute(PGconn *connection, const QString &sql, const Parameters &parameters = {},
               Statement statement = Statement::Reads)
{
    // Resuming comes first, so that the status read below is that of the session the statement
    // will use.
    ServerSession::resumeIfEnded(connection);
    // On a session still lost libpq fails the statement without sending it.
    using ServerSession::Lost;
    // Decided before sending: once the call has failed, the connection's status no longer tells
    // whether a change had gone out.
    const Lost lost = statement == Statement::Reads        ? Lost::Reading
        : PQstatus(connection) == CONNECTION_OK ? Lost::ChangeSent
                                                : Lost::ChangeUnsent;
    // Holds pointers into the caller's byte arrays, which outlive the call. A null pointer is sent
    // as SQL NULL, while an empty value has a valid pointer and stays an empty string.
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const std::optional<QByteArray> &parameter : parameters)
        values.push_back(parameter ? parameter->constData() : nullptr);
    // Waited for on the socket: the window shows that it waits, and a stop ends the wait.
    Result result(ServerWait::execParams(connection, sql.toUtf8().constData(), int(values.size()), values.data()), &PQclear);
    // libpq may give no result at all; that counts as a failure, and failure() accepts the null.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    // Queries end with the first status, commands such as BEGIN or DECLARE with the second.
    // Anything else throws, so callers use the result unchecked.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw DatabaseError(failure(connection, result.get(), lost));
    return result;
}

PackedRow packRow(const PGresult *result, int row, PackedRow::Builder &builder)
{
    builder.clear();
    const int columns = PQnfields(result);
    for (int c = 0; c < columns; ++c) {
        // Must be asked first: PQgetvalue gives an empty string for NULL too, and the two would
        // become one.
        if (PQgetisnull(result, row, c))
            builder.addNull();
        else
            builder.addUtf8(PQgetvalue(result, row, c), PQgetlength(result, row, c));
    }
    return builder.build();
}

// The length limit of a varchar or char column, 0 where there is none: varchar(50) has modifier 54
// and gives 50, a plain varchar has -1 and gives 0.
int declaredSize(const PGresult *result, int column)
{
    const Oid type = PQftype(result, column);
    const int modifier = PQfmod(result, column);
    if ((type == varcharType || type == bpcharType) && modifier >= typeModifierHeader)
        return modifier - typeModifierHeader;
    return 0;
}

}  // namespace

// The connection is borrowed: this class never closes it, so it must outlive the storage.
PostgresTableStorage::PostgresTableStorage(PGconn *connection, QString address, QString table)
    : TableStorage(std::move(table)), m_connection(connection), m_address(std::move(address))
{
}

// One of the three rights is enough to count as able to write, and gives no value; otherwise the
// role's name is returned. The table's name is passed quoted because the server parses it as an
// identifier and would fold unquoted capitals to lower case.
std::optional<QString> PostgresTableStorage::readOnlyAccount()
{
    const Result rights = execute(m_connection,
                                  QStringLiteral("SELECT current_user, has_table_privilege($1, 'INSERT') OR "
                                                 "has_table_privilege($1, 'UPDATE') OR has_table_privilege($1, 'DELETE')"),
                                  {Schema::quoted(table()).toUtf8()});
    if (qstrcmp(PQgetvalue(rights.get(), 0, 1), "t") == 0)
        return std::nullopt;
    return QString::fromUtf8(PQgetvalue(rights.get(), 0, 0));
}

std::vector<Schema::DeclaredColumn> PostgresTableStorage::declaredColumns()
{
    // A database made but never given the table: the server's "relation does not exist" would not
    // say what to do.
    const Result found = execute(m_connection, QStringLiteral("SELECT to_regclass($1) IS NOT NULL"),
                                 {Schema::quoted(table()).toUtf8()});
    // to_regclass gives NULL for an unknown name instead of an error, so the answer arrives as "t"
    // or "f".
    if (qstrcmp(PQgetvalue(found.get(), 0, 0), "t") != 0)
        throw DatabaseError(QStringLiteral("В базе данных «%1» нет таблицы «%2». Создайте её командой\n"
                                           "anketa-db create \"%1\"\nи запустите программу снова.")
                                .arg(ServerAddress::shown(m_address), table()));
    // The left join keeps the columns of a table without a primary key, and coalesce makes their
    // key flag false. System columns have numbers below 1, and dropped ones stay in the catalogue,
    // so both are filtered out.
    const Result columns = execute(
        m_connection,
        QStringLiteral("SELECT a.attname, a.atttypid::regtype::text, coalesce(a.attnum = ANY (i.indkey), false) "
                       "FROM pg_attribute a LEFT JOIN pg_index i ON i.indrelid = a.attrelid AND i.indisprimary "
                       "WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"),
        {Schema::quoted(table()).toUtf8()});
    // Spelled as regtype prints them: a column declared int4 reads "integer".
    static const QStringList integerTypes{QStringLiteral("integer"), QStringLiteral("bigint"), QStringLiteral("smallint")};
    std::vector<Schema::DeclaredColumn> declared;
    for (int row = 0; row < PQntuples(columns.get()); ++row)
        declared.push_back({QString::fromUtf8(PQgetvalue(columns.get(), row, 0)), qstrcmp(PQgetvalue(columns.get(), row, 2), "t") == 0,
                            integerTypes.contains(QString::fromUtf8(PQgetvalue(columns.get(), row, 1)))});
    return declared;
}

// The cursor's name is fixed, so one such read can be open per session. If a fetch or `take`
// throws, CLOSE is not reached and ending the transaction removes the cursor.
std::vector<StoredColumn> PostgresTableStorage::readTable(const QString &select, const std::vector<Parameter> &parameters,
                                                          const RowTaker &take, WorkProgress &progress, qint64 expectedRows)
{
    // In batches through a cursor, so that the server's text of the whole table is never held
    // beside the packed rows; the cursor reads the reading transaction's snapshot.
    std::vector<StoredColumn> columns;
    execute(m_connection, QStringLiteral("DECLARE whole_table NO SCROLL CURSOR FOR ") + select, parameters);
    PackedRow::Builder builder;
    qint64 taken = 0;
    for (bool first = true;; first = false) {
        const Result batch = execute(m_connection, QStringLiteral("FETCH %1 FROM whole_table").arg(readBatch));
        const PGresult *read = batch.get();
        // A fetch without rows still describes its columns, so an empty table gets them too.
        if (first) {
            for (int c = 0; c < PQnfields(read); ++c)
                columns.push_back({QString::fromUtf8(PQfname(read, c)), declaredSize(read, c)});
        }
        const int rows = PQntuples(read);
        for (int row = 0; row < rows; ++row)
            take(packRow(read, row, builder));
        taken += rows;
        // A short batch is the last: 2500 rows come as 1000, 1000 and 500, while 2000 need a
        // third, empty fetch to show the end.
        if (rows < readBatch)
            break;
        // The expected count may be too low; the total is raised to what was taken, so progress
        // never passes it.
        progress.advance(taken, std::max(expectedRows, taken));
    }
    execute(m_connection, QStringLiteral("CLOSE whole_table"));
    return columns;
}

void PostgresTableStorage::beginReading()
{
    // One snapshot for every statement, so that the rows and the journal's position agree.
    execute(m_connection, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
}

void PostgresTableStorage::endReading()
{
    execute(m_connection, QStringLiteral("COMMIT"));
}

void PostgresTableStorage::abortReading()
{
    // Sent without execute(), so a failing rollback does not throw over the error that led here.
    // The result is wrapped only to be freed.
    Result(ServerWait::execParams(m_connection, "ROLLBACK", 0, nullptr), &PQclear);
}

TableStorage::Outcome PostgresTableStorage::run(const QString &sql, const std::vector<Parameter> &parameters)
{
    return outcomeOf(execute(m_connection, sql, parameters, Statement::Reads).get());
}

// Differs from run() only in what a connection lost midway is reported to mean.
TableStorage::Outcome PostgresTableStorage::write(const QString &sql, const std::vector<Parameter> &parameters)
{
    return outcomeOf(execute(m_connection, sql, parameters, Statement::Changes).get());
}

// Copies the rows out, as the callers' result is freed as soon as this returns. A command that
// returns no rows gives zero columns.
TableStorage::Outcome PostgresTableStorage::outcomeOf(const PGresult *result)
{
    Outcome outcome{PQnfields(result), {}};
    PackedRow::Builder builder;
    for (int row = 0; row < PQntuples(result); ++row)
        outcome.rows.push_back(packRow(result, row, builder));
    return outcome;
}

QString PostgresTableStorage::mark(int number) const
{
    return QStringLiteral("$%1").arg(number);
}

QString PostgresTableStorage::holdsExactly(const QString &column, const QString &mark) const
{
    // Plain "=" yields NULL when either side is NULL; this form is true for two NULLs and false
    // for one.
    return QStringLiteral("%1 IS NOT DISTINCT FROM %2").arg(column, mark);
}
