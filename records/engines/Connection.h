#pragma once

#include "records/files/FileInUse.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSqlQuery;
class TableStorage;
struct sqlite3;
typedef struct pg_conn PGconn;

// One connection to the database: an SQLite file or a PostgreSQL server. It opens an existing
// file only, never creates one, and checks at once that the file really is a database.
class Connection {
public:
    explicit Connection(QString connectionName);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // target is a file name, taken relative to the working directory, or a server's libpq
    // connection string (a URI or keyword='value' pairs). Throws DatabaseError.
    void open(const QString &target);
    // The new, empty database file held open at `fd`, through that descriptor alone: without a
    // journal (a file left unfinished is thrown away whole) and without locks (no one else knows
    // it). `path`, the name it is for, names it in messages. Throws DatabaseError.
    void openNewFile(int fd, const QString &path);
    // open(), then refuses a file without the student table, an SQLite database of another program
    // or an empty file, leaving the connection open; on a server the table's storage says what is
    // missing. Throws DatabaseError.
    void openRegister(const QString &target);
    void close();
    // On a file: a write-ahead log from now on, so that no reader (this program's live list)
    // ever holds up another program's write. Its readers share memory through a file beside the
    // register, which holds only where they all run on this machine: on a network share the
    // register keeps, or goes back to, the rollback journal. Neither happens while another
    // program holds the file in the other mode, nor for a register this account may not write.
    void useWriteAheadLogWhereSafe();
    bool isOpen() const;
    // An SQLite file that this program may only read (its permissions, a read-only medium); SQLite
    // then opens it without a word, and refuses the first write.
    bool isReadOnly() const;

    // How long a write waits for another session's lock before it fails; from the next open on.
    void setLockTimeout(int milliseconds) { m_lockTimeout = milliseconds; }
    // What this connection serves ("list"), in its session's name on a server; from the next open on.
    // ASCII: the server shows any other letter of an application_name as "?".
    void setRole(QString role) { m_role = std::move(role); }

    // Where the rows of `table` are read and written, on this connection.
    std::unique_ptr<TableStorage> tableStorage(const QString &table) const;

    QSqlDatabase database() const;
    // What open() was given: the file name or the connection string; empty while closed.
    const QString &target() const { return m_target; }
    // The open database file's absolute path; empty when closed or not on a file.
    QString filePath() const;
    // The register as a printout names it: the file's absolute path, or the server's address with
    // any password in it replaced.
    QString shownTarget() const;
    // libpq's own connection, for reading past Qt's driver; null when not on a server.
    PGconn *serverHandle() const;

private:
    void openFile(const QString &fileName);
    void openServer(const QString &uri);
    // For the bulk read, which bypasses QVariant; null on the other engine.
    sqlite3 *handle() const;

    QString m_connectionName;
    QString m_target;
    FileInUse m_inUse;  // tells a restore that this program has the file open
    int m_lockTimeout = 5000;
    QString m_role;
};

// The provider's own words for a failed statement.
QString providerMessage(const class QSqlError &error);

// What SQLite's failure `code` (an extended result code) on the database file `fileName` at `path`
// means for the user: the cause, SQLite's own text `reason` in brackets, and what to do; nullopt
// for a failure that SQLite's text says all of (a value a trigger refused, say).
std::optional<QString> sqliteFileFailure(const QString &fileName, const QString &path, int code, const QString &reason);
// SQLite's last failure on `handle`, the file the user named `fileName`, in the words by cause of
// sqliteFileFailure; else SQLite's text `reason` alone.
QString sqliteFailure(sqlite3 *handle, const QString &fileName, const QString &reason);

// How an existing SQLite database file is opened; neither way creates one.
enum class SqliteAccess { ReadOnly, ReadWrite };
// The URI by which SQLite opens the database file `path` that way (the open needs its URI flag).
QString sqliteFileUri(const QString &path, SqliteAccess access);
// The first statement on a file that opened: a file that is not SQLite opens without complaint and
// fails only here.
inline constexpr char sqliteProbe[] = "SELECT count(*) FROM sqlite_master";

// A text as the value to bind for it: no value binds as SQL NULL, empty text stays empty text
// (a null QString would bind as NULL).
QVariant textToBind(const std::optional<QString> &value);

// `sql` prepared on `db`; throws DatabaseError in the provider's words.
QSqlQuery preparedQuery(const QSqlDatabase &db, const QString &sql);

// Runs the prepared `query`, or `sql` on it when given; throws DatabaseError in the provider's words.
void executeQuery(QSqlQuery &query, const QString &sql = {});
// Runs `sql` (statements without parameters, one or several) on `db`; throws DatabaseError as executeQuery.
void executeStatement(const QSqlDatabase &db, const QString &sql);

// `sql` prepared on `db`, with `parameters` bound by position, and run, to be read once forward;
// throws DatabaseError in the provider's words.
QSqlQuery executedQuery(const QSqlDatabase &db, const QString &sql, const QVariantList &parameters = {});

// Throws DatabaseError, as for SQLite's own refusal, when the file `handle` has open was deleted or
// replaced since: with a write-ahead log SQLite would write into the old file's log unseen.
// `fileName` is the file as the user named it.
void refuseMovedFile(sqlite3 *handle, const QString &fileName);

// Runs `work` in a transaction of its own on `db` (in a file one that takes the write lock at
// once), rolled back when `work` throws; throws
// DatabaseError in the provider's words when the transaction cannot begin or commit, or the file
// was deleted or replaced since it was opened (refuseMovedFile).
void inTransaction(const QSqlDatabase &db, const std::function<void()> &work);

// The provider's words for the query's failure; on a server a lost session and a refused right
// are told in the user's words, the server's on a line of their own; on a file what sqliteFileFailure
// knows by cause.
QString failureOf(const QSqlQuery &query);
// The same for the database's own last failure: a transaction that did not begin or commit.
QString failureOf(const QSqlDatabase &db);
