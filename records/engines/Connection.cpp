/*
 * Opens and closes one named Qt SQL connection, to an SQLite file or a PostgreSQL server, and
 * turns the failures of both into messages thrown as DatabaseError. open() drops the previous
 * connection, chooses openServer or openFile by the address and then has JournalSchema::ensure
 * look at the result. From then on the engine is told by the driver's native handle: transactions,
 * error wording and table storage ask for one kind and take null to mean the other. The statement
 * functions share failureOf, which looks for a known cause before falling back on the driver's own
 * text.
 */
#include "records/engines/Connection.h"

#include "records/files/FileKind.h"
#include "records/engines/DescriptorVfs.h"
#include "records/engines/SideFileGuard.h"
#include "records/engines/JournalSchema.h"
#include "records/engines/PostgresTableStorage.h"
#include "records/engines/ServerAddress.h"
#include "records/engines/ServerSession.h"
#include "records/engines/SqliteTableStorage.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

namespace {

// The driver's own handle, when the connection's driver is the one that has this kind of handle.
template <typename Handle>
Handle *driverHandle(const QSqlDriver *driver, const char *typeName)
{
    if (!driver)
        return nullptr;
    // The variant holds a pointer, so data() is the address of that pointer and is read through
    // one more level. The type name is compared first because the cast itself checks nothing.
    const QVariant h = driver->handle();
    if (qstrcmp(h.typeName(), typeName) != 0)
        return nullptr;
    return *static_cast<Handle *const *>(h.data());
}

// The header a Jet database starts with (after four bytes of page signature).
bool looksLikeJet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Bytes 4 to 18 hold the 15 characters compared. A file shorter than 20 bytes is not taken for
    // Jet.
    const QByteArray head = file.read(20);
    return head.size() == 20 && head.mid(4, 15) == QByteArrayLiteral("Standard Jet DB");
}

QString folderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// What the first statement on a file that opened tells, in words that say what the user can do.
QString firstStatementFailure(const QString &fileName, const QString &path, const QSqlError &error)
{
    // The cause SQLite names goes first. A file that is no SQLite database has a code without
    // words of its own in sqliteFileFailure, and only then is its header read to tell a Jet file
    // from any other.
    const QString reason = providerMessage(error);
    if (const std::optional<QString> failure = sqliteFileFailure(fileName, path, error.nativeErrorCode().toInt(), reason))
        return *failure;
    if (looksLikeJet(path))
        return QStringLiteral("Файл «%1» — база данных старой программы (формата Jet). Преобразуйте его "
                              "командой anketa-db import-mdb \"%1\" в папке %2; прежний файл сохранится "
                              "как резервная копия.")
            .arg(fileName, folderOf(path));
    return QStringLiteral("Файл «%1» не является базой данных этой программы (%2)").arg(fileName, reason);
}

// The name the file was opened by, kept with its connection's driver for the statements that know
// no more than their connection.
constexpr char fileNameProperty[] = "anketaFileName";

// SQLite's failure just now on the connection of `driver`, by cause; nullopt on a server.
std::optional<QString> fileFailure(const QSqlDriver *driver, const QSqlError &error)
{
    // A null handle means another driver, and only then is the result nullopt: for a file
    // sqliteFailure always has some text.
    sqlite3 *file = driverHandle<sqlite3>(driver, "sqlite3*");
    if (!file)
        return std::nullopt;
    const QString fileName = driver->property(fileNameProperty).toString();
    // Only openFile sets the property; a connection made by openNewFile falls back to the name
    // SQLite keeps.
    return sqliteFailure(file, fileName.isEmpty() ? QString::fromUtf8(sqlite3_db_filename(file, "main")) : fileName,
                         providerMessage(error));
}

}  // namespace

QString providerMessage(const QSqlError &error)
{
    // The database's own words are preferred, then the driver's, then whatever the error as a
    // whole gives.
    const QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    return text.isEmpty() ? error.text() : text;
}

// Returns nullopt for a code it has no words for, and the caller then shows the reason alone. The
// code should be the extended one, or the first switch has nothing to match.
std::optional<QString> sqliteFileFailure(const QString &fileName, const QString &path, int code, const QString &reason)
{
    // A refused side file is the cause of SQLite's "unable to open database file".
    if (const QString refused = SideFileGuard::takeRefusal(); !refused.isEmpty())
        return refused;
    // Whole extended codes are compared before the low byte. SQLITE_READONLY_DBMOVED is 1032, and
    // 1032 & 0xff is 8, plain SQLITE_READONLY, so in the other order a replaced file would be
    // reported as one without write permission.
    switch (code) {
    case SQLITE_READONLY_DBMOVED:
        return QStringLiteral("Файл базы данных «%1» удалён или заменён другим файлом, пока программа работала с ним "
                              "(%2). Ничего не записано. Закройте программу и запустите её снова: она откроет файл, "
                              "который теперь носит это имя; если его нет, восстановите файл из резервной копии "
                              "командой anketa-db restore.")
            .arg(fileName, reason);
    case SQLITE_READONLY_DIRECTORY:
        return QStringLiteral("Файл базы данных «%1» можно только читать: у программы нет права на запись в его "
                              "папку %3, где хранятся служебные файлы базы данных (%2). Ничего не записано. Чтобы "
                              "вносить изменения, дайте это право и запустите программу снова.")
            .arg(fileName, reason, folderOf(path));
    default:
        break;
    }
    // The low byte gathers all variants of a cause: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
    // SQLITE_BUSY.
    switch (code & 0xff) {  // the primary result code
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Файл базы данных «%1» занят другой программой, которая не отпускает его (%2). "
                              "Подождите, пока она закончит работу, или закройте её, и повторите.")
            .arg(fileName, reason);
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        return QStringLiteral("Файл базы данных «%1» не открывается (%2). Программе нужны права на чтение и запись "
                              "этого файла и на запись в его папку %3, где хранятся служебные файлы базы данных.")
            .arg(fileName, reason, folderOf(path));
    case SQLITE_READONLY:
        return QStringLiteral("Файл базы данных «%1» открыт только для чтения: у программы нет права на запись в "
                              "него, или он лежит на носителе только для чтения (%2). Ничего не записано. Чтобы "
                              "вносить изменения, дайте право на запись в этот файл и запустите программу снова.")
            .arg(fileName, reason);
    case SQLITE_FULL:
        return QStringLiteral("Не удаётся записать в файл базы данных «%1»: диск заполнен (%2). Ничего не записано; "
                              "освободите место на диске и повторите.")
            .arg(fileName, reason);
    case SQLITE_CORRUPT:
        return QStringLiteral("Файл базы данных «%1» повреждён (%2). Закройте программу и восстановите файл из "
                              "резервной копии командой anketa-db restore (папка «Резервные копии» рядом с ним).")
            .arg(fileName, reason);
    default:
        return std::nullopt;
    }
}

// Has to be called before anything else uses the handle, since SQLite keeps the code of the latest
// call only.
QString sqliteFailure(sqlite3 *handle, const QString &fileName, const QString &reason)
{
    const char *path = sqlite3_db_filename(handle, "main");
    return sqliteFileFailure(fileName, QString::fromUtf8(path ? path : ""), sqlite3_extended_errcode(handle), reason)
        .value_or(reason);
}

QString sqliteFileUri(const QString &path, SqliteAccess access)
{
    // The path is made absolute, and full encoding keeps its special characters out of the URI's
    // syntax: "a?b.db" becomes "a%3Fb.db", so the question mark does not start the query.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // Neither mode creates a missing file.
    url.setQuery(access == SqliteAccess::ReadOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw"));
    return url.toString(QUrl::FullyEncoded);
}

QVariant textToBind(const std::optional<QString> &value)
{
    // No value is bound as a typed NULL. A null QString inside the optional is a value, though,
    // and Qt's drivers would bind it as NULL too, so it is replaced by an empty, non-null text.
    if (!value)
        return QVariant(QMetaType::fromType<QString>());
    return value->isNull() ? QVariant(QStringLiteral("")) : QVariant(*value);
}

QSqlQuery preparedQuery(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw DatabaseError(failureOf(query));
    return query;
}

void executeQuery(QSqlQuery &query, const QString &sql)
{
    // An empty sql runs what the query has prepared, with its bound values; any other text is
    // executed directly.
    if (!(sql.isEmpty() ? query.exec() : query.exec(sql)))
        throw DatabaseError(failureOf(query));
}

void executeStatement(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    executeQuery(query, sql);
}

QSqlQuery executedQuery(const QSqlDatabase &db, const QString &sql, const QVariantList &parameters)
{
    // Parameters go by position, the first to the first placeholder. The query returned stands
    // before its first row, so the caller calls next() before reading a value.
    QSqlQuery query = preparedQuery(db, sql);
    query.setForwardOnly(true);
    for (int i = 0; i < parameters.size(); ++i)
        query.bindValue(i, parameters[i]);
    executeQuery(query);
    return query;
}

void refuseMovedFile(sqlite3 *handle, const QString &fileName)
{
    int moved = 0;
    // A file system layer that does not know this request answers with an error, which counts as
    // not moved.
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
        return;
    const char *path = sqlite3_db_filename(handle, "main");
    // No statement has failed here, so the code and its text are given outright instead of being
    // read from the handle. This code always has a message, hence the optional is read without a
    // check.
    throw DatabaseError(*sqliteFileFailure(fileName, QString::fromUtf8(path ? path : ""), SQLITE_READONLY_DBMOVED,
                                           QString::fromUtf8(sqlite3_errstr(SQLITE_READONLY_DBMOVED))));
}

// Runs the work between begin and commit; whatever it throws undoes its changes and goes on to the
// caller. The work must not call this function again on the same connection, since SQLite refuses
// a BEGIN inside a transaction.
void inTransaction(const QSqlDatabase &db, const std::function<void()> &work)
{
    // transaction(), commit() and rollback() are not const; the copy shares the same connection.
    QSqlDatabase writer = db;
    sqlite3 *file = driverHandle<sqlite3>(writer.driver(), "sqlite3*");
    // In a file the write lock is taken at once, so that the transaction's reads and its writes
    // see one state.
    if (file) {
        // Qt's transaction() sends a plain BEGIN, which in SQLite takes the write lock only at the
        // first write, so another program could commit between a read and that write. commit() and
        // rollback() end this transaction just the same.
        QSqlQuery begin(writer);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw DatabaseError(failureOf(begin));
    } else if (!writer.transaction()) {
        throw DatabaseError(failureOf(writer));
    }
    try {
        // Checked inside the try, so that a moved file also ends the transaction already begun.
        if (file)
            refuseMovedFile(file, writer.driver()->property(fileNameProperty).toString());
        work();
    } catch (...) {
        writer.rollback();
        throw;
    }
    if (!writer.commit())
        throw DatabaseError(failureOf(writer));
}

// A lost session is looked for first, because the refusal message and the server's own text speak
// of a session that still answers.
QString failureOf(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    if (PGconn *server = driverHandle<PGconn>(query.driver(), "pg_conn*")) {
        if (std::optional<QString> lost = ServerSession::lostMessage(server, ServerSession::Lost::Reading))
            return *lost;
        if (error.nativeErrorCode() == QLatin1String(ServerSession::insufficientPrivilege))
            return ServerSession::refusedMessage(server, providerMessage(error));
    }
    // On a server fileFailure gives nullopt, and the provider's text is used.
    return fileFailure(query.driver(), error).value_or(providerMessage(error));
}

// For failures that belong to the connection and not to a query, such as a refused begin or
// commit.
QString failureOf(const QSqlDatabase &db)
{
    const QSqlError error = db.lastError();
    return fileFailure(db.driver(), error).value_or(providerMessage(error));
}

Connection::Connection(QString connectionName) : m_connectionName(std::move(connectionName)) {}

Connection::~Connection()
{
    close();
}

void Connection::open(const QString &target)
{
    // Both openers register the same connection name, so the old connection has to go first.
    close();
    if (ServerAddress::isServerAddress(target))
        openServer(target);
    else
        openFile(target);
    // When the journal check fails the connection is closed again, so the caller is not left with
    // a half-prepared register.
    try {
        JournalSchema::ensure(*this);
    } catch (const DatabaseError &) {
        close();
        throw;
    }
}

// Opens as open() does, then requires the student table in a file: an empty list of declared
// columns is taken as its absence.
void Connection::openRegister(const QString &target)
{
    open(target);
    // A server without the table says so in its own words when the table is read.
    if (serverHandle() || !tableStorage(StudentRecord::tableName)->declaredColumns().empty())
        return;
    throw DatabaseError(QStringLiteral("Файл «%1» не является реестром анкет этой программы: в нём нет таблицы «%2»")
                            .arg(target, StudentRecord::tableName));
}

void Connection::openFile(const QString &fileName)
{
    // A relative name is resolved against the working folder, an absolute one stays as it is.
    const QFileInfo info(QDir::current(), fileName);
    // A name without a folder is looked for in the working folder, which the message then names.
    const QString inWorkingFolder = QFileInfo(fileName).isRelative()
        ? QStringLiteral(" в рабочей папке %1").arg(QDir::toNativeSeparators(QDir::currentPath()))
        : QString();
    // The checks run from the general to the particular, so the message names the first thing
    // wrong: absent, not a file, not readable.
    if (!info.exists())
        throw DatabaseError(QStringLiteral("Файл базы данных «%1» не найден%2").arg(fileName, inWorkingFolder));
    if (!info.isFile())
        throw DatabaseError(QStringLiteral("«%1»%2 — %3, а не файл базы данных")
                                .arg(fileName, inWorkingFolder, FileKind::describe(info.filePath())));
    if (!info.isReadable())
        throw DatabaseError(QStringLiteral("Нет прав на чтение файла базы данных «%1» (папка %2)")
                                .arg(fileName, QDir::toNativeSeparators(info.absolutePath())));

    // Taken before SQLite opens the file and kept in a local until the probe has succeeded; only
    // then do m_target and m_inUse change.
    FileInUse inUse = FileInUse::shared(info.absoluteFilePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // mode=rw refuses to create a file; the busy timeout waits out another program's brief lock.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(m_lockTimeout));
    db.setDatabaseName(sqliteFileUri(info.absoluteFilePath(), SqliteAccess::ReadWrite));
    if (!db.open()) {
        // The reason is copied while the connection exists. db is then emptied because
        // removeDatabase expects no QSqlDatabase to refer to the name any more.
        const QString reason = providerMessage(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw DatabaseError(QStringLiteral("Не удаётся открыть файл базы данных «%1»: %2").arg(fileName, reason));
    }
    db.driver()->setProperty(fileNameProperty, fileName);
    // SQLite reads a file only when a statement needs it, so open() succeeds on a file that is no
    // database and the probe is what finds out.
    QSqlQuery probe(db);
    if (!probe.exec(QString::fromLatin1(sqliteProbe))) {
        const QSqlError error = probe.lastError();
        // The query holds the connection as well, so it is emptied before the connection is closed
        // and removed.
        probe = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw DatabaseError(firstStatementFailure(fileName, info.absoluteFilePath(), error));
    }
    // What a delete or an erase removes is overwritten, not left in free pages.
    probe.exec(QStringLiteral("PRAGMA secure_delete = ON"));
    m_target = fileName;
    m_inUse = std::move(inUse);
}

// The database is reached through the descriptor; path serves only the message and m_target.
// Unlike open(), this does not run JournalSchema::ensure.
void Connection::openNewFile(int fd, const QString &path)
{
    close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    db.setDatabaseName(DescriptorVfs::uri(fd));
    // Each step leaves its failure here, so that one place below cleans up and throws.
    QString failure;
    if (!DescriptorVfs::name()) {
        failure = QStringLiteral("SQLite не принимает файл, открытый программой");
    } else if (!db.open()) {
        failure = providerMessage(db.lastError());
    } else {
        // Temporary tables in memory: the file system has no names for files of their own. The
        // whole file is synced once, before it takes its name.
        QSqlQuery pragmas(db);
        if (!pragmas.exec(QStringLiteral("PRAGMA journal_mode=OFF")) || !pragmas.exec(QStringLiteral("PRAGMA synchronous=OFF"))
            || !pragmas.exec(QStringLiteral("PRAGMA temp_store=MEMORY"))
            || !pragmas.exec(QStringLiteral("PRAGMA secure_delete = ON")))
            failure = providerMessage(pragmas.lastError());
    }
    if (!failure.isEmpty()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw DatabaseError(QStringLiteral("Не удаётся создать базу данных «%1»: %2").arg(path, failure));
    }
    m_target = path;
}

// m_lockTimeout serves both engines in milliseconds, the unit of SQLite's busy timeout and of a
// lock_timeout given without one.
void Connection::openServer(const QString &uri)
{
    // A row another session holds is waited for as long as the file's busy timeout; the server's
    // messages and the values both come as UTF-8, whatever the URI asks.
    const QString options = ServerAddress::connectOptions(uri, m_role, QStringLiteral("-c lock_timeout=%1").arg(m_lockTimeout))
        + QStringLiteral(" client_encoding='UTF8'");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    QString reason;
    // An invalid database means that Qt has no such driver. addDatabase has registered the name
    // even so, and the cleanup below removes it in this case too.
    if (!db.isValid()) {
        reason = QStringLiteral("драйвер PostgreSQL для Qt не установлен. Установите пакет libqt6sql6-psql "
                                "(sudo apt install libqt6sql6-psql) и запустите программу снова");
    } else {
        db.setConnectOptions(options);
        if (!db.open())
            reason = ServerSession::tidiedWords(providerMessage(db.lastError()));
    }
    // An empty reason is the sign of success.
    if (!reason.isEmpty()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        // The server's or libpq's English lines stand apart from the Russian sentence.
        throw DatabaseError(QStringLiteral("Не удаётся подключиться к базе данных «%1»:\n%2").arg(ServerAddress::shown(uri), reason));
    }
    m_target = uri;
}

void Connection::close()
{
    // Lets close() be called at any time, as the openers and the destructor do, whether or not a
    // connection exists.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The block ends this copy before removeDatabase runs. The false keeps database() from
        // opening a connection that is not open.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_target.clear();
    m_inUse.release();  // after SQLite's own descriptor is closed: see FileInUse
}

void Connection::useWriteAheadLogWhereSafe()
{
    // An unopened connection has no server handle either, so isOpen() is asked as well.
    if (!isOpen() || serverHandle())
        return;
    const QFileInfo info(filePath());
    QSqlQuery mode(database());
    // Write-ahead logging shares memory between the programs using the file, which works only on
    // one machine; off a local disk the file is therefore put back to a rollback journal.
    if (!FileKind::isOnLocalDisk(info.absoluteFilePath()))
        mode.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    else if (info.isWritable() && info.permission(QFile::WriteOwner) && QFileInfo(info.absolutePath()).isWritable())
        mode.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
}

bool Connection::isOpen() const
{
    // The name is looked up first because database() warns about an unknown one.
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

bool Connection::isReadOnly() const
{
    sqlite3 *db = isOpen() ? handle() : nullptr;
    // SQLite may open a file read-only although mode=rw was asked, when the system denies writing,
    // so SQLite itself is asked. A server or a closed connection gives false.
    return db && sqlite3_db_readonly(db, "main") == 1;
}

// The storage gets the raw handle, which close() ends, so it must not be used after that.
std::unique_ptr<TableStorage> Connection::tableStorage(const QString &table) const
{
    if (PGconn *server = serverHandle())
        return std::make_unique<PostgresTableStorage>(server, m_target, table);
    return std::make_unique<SqliteTableStorage>(handle(), m_target, table);
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

// SQLite's own full path, where m_target may be a relative name. Empty on a server or without an
// open connection.
QString Connection::filePath() const
{
    sqlite3 *db = isOpen() ? handle() : nullptr;
    const char *path = db ? sqlite3_db_filename(db, "main") : nullptr;
    return path ? QString::fromUtf8(path) : QString();
}

QString Connection::shownTarget() const
{
    return serverHandle() ? ServerAddress::shown(m_target) : QDir::toNativeSeparators(filePath());
}

sqlite3 *Connection::handle() const
{
    return driverHandle<sqlite3>(database().driver(), "sqlite3*");
}

// Also the test for the engine used throughout: null means a file, or no connection at all.
PGconn *Connection::serverHandle() const
{
    return driverHandle<PGconn>(database().driver(), "pg_conn*");
}
