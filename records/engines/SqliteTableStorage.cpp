/*
 * Runs the statements TableStorage composes on one SQLite connection, which the class uses but
 * does not close. Text becomes a bound statement in prepare(), rowsOf() steps it to the end, and
 * the rows are either gathered by run() or handed on one by one by readTable(). readTable() also
 * notes in m_journalled whether the file has a journal, and write() chooses its route by that
 * flag, so a read has to come before the first write for the entry's author to be named.
 */
#include "records/engines/SqliteTableStorage.h"

#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/engines/Schema.h"

#include <sqlite3.h>

namespace {

// Values are taken as text whatever their storage class, so an integer 42 is packed as the two
// bytes "42". NULL is tested first, before the text call may convert the value, and stays distinct
// from an empty text.
PackedRow packCurrentRow(sqlite3_stmt *statement, PackedRow::Builder &builder)
{
    builder.clear();
    const int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
            builder.addNull();
        } else {
            // The text is fetched before its length: the call may convert the value, and
            // sqlite3_column_bytes then counts the bytes of the converted form.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            builder.addUtf8(text, sqlite3_column_bytes(statement, c));
        }
    }
    return builder.build();
}

}  // namespace

SqliteTableStorage::SqliteTableStorage(sqlite3 *handle, QString fileName, QString table)
    : TableStorage(std::move(table)), m_handle(handle), m_fileName(std::move(fileName))
{
}

// The handle keeps only its latest error, so this must be called before anything else uses the
// connection.
DatabaseError SqliteTableStorage::failure() const
{
    return DatabaseError(sqliteFailure(m_handle, m_fileName, QString::fromUtf8(sqlite3_errmsg(m_handle))));
}

SqliteTableStorage::Statement SqliteTableStorage::prepare(const QString &sql, const std::vector<Parameter> &parameters) const
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *prepared = nullptr;
    if (sqlite3_prepare_v2(m_handle, utf8.constData(), int(utf8.size()), &prepared, nullptr) != SQLITE_OK)
        throw failure();
    // Owned from here on, so that a failed bind below still finalizes the statement as the
    // exception leaves.
    Statement statement(prepared, &sqlite3_finalize);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Parameter &value = parameters[i];
        // SQLite numbers parameters from 1, so parameters[0] goes to ?1. SQLITE_TRANSIENT makes
        // SQLite copy the bytes, and the caller's values need not outlive this call.
        const int bound = value ? sqlite3_bind_text(prepared, int(i + 1), value->constData(), int(value->size()), SQLITE_TRANSIENT)
                                : sqlite3_bind_null(prepared, int(i + 1));
        if (bound != SQLITE_OK)
            throw failure();
    }
    return statement;
}

void SqliteTableStorage::rowsOf(sqlite3_stmt *statement, const RowTaker &take, WorkProgress &progress, qint64 expectedRows) const
{
    constexpr qint64 rowsBetweenReports = 4096;
    qint64 rows = 0;
    PackedRow::Builder builder;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        take(packCurrentRow(statement, builder));
        // The total reported is never below the count: with 5000 rows expected, the first report
        // is 4096 of 5000 and the second 8192 of 8192. A last batch short of 4096 is not reported.
        if (++rows % rowsBetweenReports == 0)
            progress.advance(rows, std::max(expectedRows, rows));
    }
    // An error can come after some rows were already handed to `take`, so a taker must not treat
    // what it has as complete until this returns.
    if (step != SQLITE_DONE)
        throw failure();
}

std::vector<StoredColumn> SqliteTableStorage::readTable(const QString &select, const std::vector<Parameter> &parameters,
                                                        const RowTaker &take, WorkProgress &progress, qint64 expectedRows)
{
    const Statement read = prepare(select, parameters);
    // The columns come from the prepared statement, before any step, so a table without rows still
    // gives them. The declared type is null for a column that is an expression, and counts as
    // empty text.
    std::vector<StoredColumn> columns;
    for (int c = 0; c < sqlite3_column_count(read.get()); ++c) {
        const char *type = sqlite3_column_decltype(read.get(), c);
        columns.push_back({QString::fromUtf8(sqlite3_column_name(read.get(), c)),
                           Schema::declaredSize(QString::fromUtf8(type ? type : ""))});
    }
    rowsOf(read.get(), take, progress, expectedRows);
    m_journalled = !run(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?1"), {JournalSchema::author.toUtf8()})
                        .rows.empty();
    return columns;
}

void SqliteTableStorage::beginReading()
{
    run(QStringLiteral("SAVEPOINT reading"), {});
}

void SqliteTableStorage::endReading()
{
    run(QStringLiteral("RELEASE reading"), {});
}

void SqliteTableStorage::abortReading()
{
    // Run directly and its result ignored, so that a failure here does not replace the exception
    // being handled. ROLLBACK TO leaves the savepoint open, hence the RELEASE after it.
    sqlite3_exec(m_handle, "ROLLBACK TO reading; RELEASE reading", nullptr, nullptr, nullptr);
}

std::vector<Schema::DeclaredColumn> SqliteTableStorage::declaredColumns()
{
    // Columns: cid, name, type, notnull, dflt_value, pk (the column's place in the key, 0: none).
    const Outcome columns = run(QStringLiteral("PRAGMA table_info(%1)").arg(Schema::quoted(table())), {});
    std::vector<Schema::DeclaredColumn> declared;
    for (const PackedRow &column : columns.rows)
        declared.push_back({column.value(1).value_or(QString()), column.value(5).value_or(QString()).toInt() != 0,
                            column.value(2).value_or(QString()).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0});
    return declared;
}

TableStorage::Outcome SqliteTableStorage::run(const QString &sql, const std::vector<Parameter> &parameters)
{
    const Statement statement = prepare(sql, parameters);
    Outcome outcome{sqlite3_column_count(statement.get()), {}};
    rowsOf(statement.get(), [&outcome](PackedRow row) { outcome.rows.push_back(std::move(row)); }, WorkProgress::unwatched(), 0);
    return outcome;
}

TableStorage::Outcome SqliteTableStorage::write(const QString &sql, const std::vector<Parameter> &parameters)
{
    // Stays false when BEGIN itself fails, for instance inside a transaction a caller began, so
    // that the handler does not roll back work that is not its own.
    bool began = false;
    try {
        // Immediate, so that the transaction takes the write lock at once, as the statement alone would.
        run(QStringLiteral("BEGIN IMMEDIATE"), {});
        began = true;
        // Called once the write lock is held, and inside the try, so a DatabaseError from it
        // undoes the transaction before the statement has run.
        refuseMovedFile(m_handle, m_fileName);
        Outcome outcome;
        const auto statement = [&] { outcome = run(sql, parameters); };
        if (m_journalled)
            JournalSchema::writeAsThisAccount(
                [this](const QString &naming, const QStringList &values) {
                    std::vector<Parameter> bound;
                    for (const QString &value : values)
                        bound.push_back(value.toUtf8());
                    run(naming, bound);
                },
                statement);
        else
            statement();
        run(QStringLiteral("COMMIT"), {});
        return outcome;
    } catch (const DatabaseError &) {
        // Read before the rollback, which sets the handle's own error.
        const int code = sqlite3_errcode(m_handle) & 0xff;
        // The mask above leaves the primary code: an extended one such as 517 (5 + 2 × 256) still
        // compares equal to SQLITE_BUSY, 5.
        const QString reason = QString::fromUtf8(sqlite3_errmsg(m_handle));
        if (began)
            sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        // Said as on a server: the record is the user's concern here, not the file.
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw DatabaseError(QStringLiteral("Запись сейчас занята: файл базы данных «%1» изменяет другая программа, и за "
                                               "время ожидания он не освободился (%2). Ничего не записано, ваши изменения "
                                               "остаются на экране; повторите чуть позже.")
                                    .arg(m_fileName, reason));
        throw;
    }
}

QString SqliteTableStorage::mark(int number) const
{
    return QStringLiteral("?%1").arg(number);
}

// The casts compare bytes, free of the column's collation and type: under NOCASE "abc" still
// differs from "ABC", and a stored integer 7 matches the text "7". IS, unlike =, lets NULL match
// NULL.
QString SqliteTableStorage::holdsExactly(const QString &column, const QString &mark) const
{
    return QStringLiteral("CAST(%1 AS BLOB) IS CAST(%2 AS BLOB)").arg(column, mark);
}
