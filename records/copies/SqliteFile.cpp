/*
 * Owns SQLite connections and gives them two ways in: by path through the platform's file system,
 * or by descriptor number through a small VFS registered on first use. Waiting and cancelling go
 * through one Patience per connection, which SQLite's busy and progress callbacks read. An
 * Abandonment set on another thread reaches a statement both through that flag and through
 * sqlite3_interrupt. It has to outlive the connections that heed it, since each one deregisters
 * itself when destroyed.
 */
#include "records/copies/SqliteFile.h"

#include "records/UserFacingError.h"

#include <QDeadlineTimer>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int defaultBusyMs = 5000;
constexpr int lockRetryMs = 20;

// The descriptor file system: a database "file" is a descriptor the caller made, named
// "descriptor:N". Only the main database opens; a journal or temporary file would need a name.
// The file is new and known to no one else, so it needs no locks.
constexpr char descriptorVfsName[] = "anketa-descriptor";

// SQLite allocates this and passes it around as a sqlite3_file pointer, so `base` must stay the
// first member for the casts to hold.
struct DescriptorFile {
    sqlite3_file base;
    int fd;
};

int descriptorOf(sqlite3_file *file)
{
    return reinterpret_cast<DescriptorFile *>(file)->fd;
}

int closeFile(sqlite3_file *file)
{
    ::close(descriptorOf(file));
    return SQLITE_OK;
}

// pread may deliver less than asked, so the loop resumes where it stopped. Asked for 4096 bytes
// with 1000 left in the file, it ends with `done` at 1000 and the other 3096 bytes are zeroed.
int readFile(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    auto *bytes = static_cast<char *>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t got = ::pread(descriptorOf(file), bytes + done, size_t(amount - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SQLITE_IOERR_READ;
        if (got == 0)
            break;
        done += int(got);
    }
    if (done == amount)
        return SQLITE_OK;
    std::memset(bytes + done, 0, size_t(amount - done));  // SQLite's rule for a read past the end
    return SQLITE_IOERR_SHORT_READ;
}

int writeFile(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    const auto *bytes = static_cast<const char *>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t put = ::pwrite(descriptorOf(file), bytes + done, size_t(amount - done), off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, or the loop would never end. A full disk
        // keeps its own code so that the error text can say so.
        if (put <= 0)
            return put < 0 && errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        done += int(put);
    }
    return SQLITE_OK;
}

int truncateFile(sqlite3_file *file, sqlite3_int64 size)
{
    return ::ftruncate(descriptorOf(file), off_t(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int syncFile(sqlite3_file *file, int)
{
    return ::fsync(descriptorOf(file)) == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    struct stat status {};
    if (::fstat(descriptorOf(file), &status) != 0)
        return SQLITE_IOERR_FSTAT;
    *size = status.st_size;
    return SQLITE_OK;
}

int noLock(sqlite3_file *, int)
{
    return SQLITE_OK;
}

int noReservedLock(sqlite3_file *, int *reserved)
{
    *reserved = 0;
    return SQLITE_OK;
}

int noFileControl(sqlite3_file *, int, void *)
{
    // Tells SQLite that the request is not handled here, which leaves it to its default behaviour.
    return SQLITE_NOTFOUND;
}

int sectorSize(sqlite3_file *)
{
    return 4096;  // the unix file system's default
}

int noDeviceCharacteristics(sqlite3_file *)
{
    return 0;
}

const sqlite3_io_methods descriptorMethods = {
    1, closeFile, readFile, writeFile, truncateFile, syncFile, fileSize, noLock, noLock,
    noReservedLock, noFileControl, sectorSize, noDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

sqlite3_vfs *systemVfs()
{
    return sqlite3_vfs_find(nullptr);
}

int openDescriptor(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    // SQLite calls xClose even after a failed open if the methods are set, so they stay null until
    // there is a descriptor to close.
    file->pMethods = nullptr;
    int fd = -1;
    if (!(flags & SQLITE_OPEN_MAIN_DB) || !name || std::sscanf(name, "descriptor:%d", &fd) != 1)
        return SQLITE_CANTOPEN;
    // A descriptor of its own, which SQLite closes with the connection.
    auto *opened = reinterpret_cast<DescriptorFile *>(file);
    // The duplicate shares the caller's open file, yet closing it leaves the caller's own
    // descriptor usable after the connection is gone.
    opened->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (opened->fd < 0)
        return SQLITE_CANTOPEN;
    file->pMethods = &descriptorMethods;
    if (outFlags)
        *outFlags = flags;
    return SQLITE_OK;
}

int deleteNothing(sqlite3_vfs *, const char *, int)
{
    return SQLITE_IOERR_DELETE;
}

int nothingExists(sqlite3_vfs *, const char *, int, int *exists)
{
    *exists = 0;  // no journal beside a descriptor
    return SQLITE_OK;
}

int nameAsItIs(sqlite3_vfs *, const char *name, int size, char *out)
{
    sqlite3_snprintf(size, out, "%s", name);
    return SQLITE_OK;
}

int randomness(sqlite3_vfs *, int size, char *out)
{
    return systemVfs()->xRandomness(systemVfs(), size, out);
}

int sleepFor(sqlite3_vfs *, int microseconds)
{
    return systemVfs()->xSleep(systemVfs(), microseconds);
}

int currentTime(sqlite3_vfs *, double *now)
{
    return systemVfs()->xCurrentTime(systemVfs(), now);
}

int lastError(sqlite3_vfs *, int, char *)
{
    return 0;
}

const char *descriptorVfs()
{
    // Static because SQLite keeps the pointer after registration. The 64 is the longest path name
    // in bytes; "descriptor:" and a ten-digit number take 21.
    static sqlite3_vfs vfs = {
        1, sizeof(DescriptorFile), 64, nullptr, descriptorVfsName, nullptr,
        openDescriptor, deleteNothing, nothingExists, nameAsItIs,
        nullptr, nullptr, nullptr, nullptr, randomness, sleepFor, currentTime, lastError,
        nullptr, nullptr, nullptr, nullptr,  // later versions' members
    };
    // The 0 keeps the platform's VFS as the default. Were this one the default, systemVfs() would
    // find it and randomness() would call itself without end. The static initializer registers
    // once, even when two threads arrive together.
    static const int registered = sqlite3_vfs_register(&vfs, 0);
    return registered == SQLITE_OK ? descriptorVfsName : nullptr;
}

}  // namespace

// What a wait for a lock may last, and what says it is no longer wanted.
struct SqliteFile::Patience {
    int milliseconds = defaultBusyMs;
    Abandonment *abandonment = nullptr;

    bool isAbandoned() const { return abandonment && abandonment->isSet(); }

    // `attempt` starts at 0 for each wait. With 5000 ms and 20 ms a try, attempts 0 to 249 sleep
    // and attempt 250 returns 0, upon which the statement fails as busy.
    static int keepWaiting(void *context, int attempt)
    {
        const auto *patience = static_cast<const Patience *>(context);
        if (patience->isAbandoned() || attempt * lockRetryMs >= patience->milliseconds)
            return 0;
        sqlite3_sleep(lockRetryMs);
        return 1;
    }
    // A nonzero result makes SQLite end the running statement with SQLITE_INTERRUPT.
    static int stopStatement(void *context)
    {
        return static_cast<const Patience *>(context)->isAbandoned() ? 1 : 0;
    }
};

// On the heap because SQLite holds its raw address as callback context, and that address must
// survive a move of the SqliteFile.
SqliteFile::SqliteFile() : m_patience(std::make_unique<Patience>()) {}

SqliteFile::~SqliteFile()
{
    // A moved-from object has no Patience. Deregistering comes before closing, so that abandon()
    // on another thread cannot interrupt a closed handle.
    if (m_patience && m_patience->abandonment)
        m_patience->abandonment->forget(m_db);
    sqlite3_close(m_db);
}

SqliteFile::SqliteFile(SqliteFile &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_patience(std::move(other.m_patience))
{
}

SqliteFile &SqliteFile::operator=(SqliteFile &&other) noexcept
{
    // Handle and Patience change places together, since the callbacks of each connection point at
    // its own Patience. The previous connection closes when `other` is destroyed.
    std::swap(m_db, other.m_db);
    std::swap(m_patience, other.m_patience);
    return *this;
}

SqliteFile SqliteFile::opened(const QByteArray &name, int flags, const char *vfs, const QString &path)
{
    SqliteFile file;
    // SQLite usually sets the handle even when opening fails, so the message can be read from it
    // and the destructor still closes it.
    if (sqlite3_open_v2(name.constData(), &file.m_db, flags, vfs) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Не удаётся открыть базу данных «%1»: %2").arg(path, file.lastError()));
    file.setPatience(defaultBusyMs);
    return file;
}

SqliteFile SqliteFile::existing(const QString &path, SqliteAccess access)
{
    // Neither mode includes SQLITE_OPEN_CREATE, so a missing file is an error and not a new empty
    // database.
    const int flags = (access == SqliteAccess::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI;
    return opened(sqliteFileUri(path, access).toUtf8(), flags, nullptr, path);
}

SqliteFile SqliteFile::onDescriptor(int fd, const QString &path)
{
    const char *vfs = descriptorVfs();
    if (!vfs)
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: SQLite не принимает файл, открытый программой").arg(path));
    SqliteFile file = opened("descriptor:" + QByteArray::number(fd), SQLITE_OPEN_READWRITE, vfs, path);
    // The VFS refuses to open a journal, so writing needs journalling off. The price is that a
    // failed write cannot be rolled back.
    if (file.exec("PRAGMA journal_mode=OFF") != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(path, file.lastError()));
    return file;
}

void SqliteFile::setPatience(int milliseconds, Abandonment *abandonment)
{
    // Leaves the former Abandonment first, so a repeated call does not register the connection
    // twice. Heeding the new one comes last, when the callbacks are already in place.
    if (m_patience->abandonment)
        m_patience->abandonment->forget(m_db);
    m_patience->milliseconds = milliseconds;
    m_patience->abandonment = abandonment;
    sqlite3_busy_handler(m_db, &Patience::keepWaiting, m_patience.get());
    // An interruption that comes between two statements is lost; the next one sees it here.
    sqlite3_progress_handler(m_db, abandonment ? 100 : 0, &Patience::stopStatement, m_patience.get());
    if (abandonment)
        abandonment->heed(m_db);
}

void Abandonment::abandon()
{
    // Held while interrupting, so a connection being destroyed waits in forget() and its handle
    // stays open until the loop is done.
    const std::lock_guard lock(m_mutex);
    m_set = true;
    for (sqlite3 *db : m_heeding)
        sqlite3_interrupt(db);
}

void Abandonment::heed(sqlite3 *db)
{
    const std::lock_guard lock(m_mutex);
    m_heeding.push_back(db);
    // Covers a connection that registers after abandon() has already gone through the list.
    if (m_set)
        sqlite3_interrupt(db);
}

void Abandonment::forget(sqlite3 *db)
{
    const std::lock_guard lock(m_mutex);
    std::erase(m_heeding, db);
}

bool SqliteFile::isAbandoned() const
{
    return m_patience->isAbandoned();
}

QString SqliteFile::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

int SqliteFile::exec(const char *sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

QString SqliteFile::quickCheckProblem()
{
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &statement, nullptr);
    // One step is enough: a sound database yields the single row "ok", and the first row of a
    // damaged one already describes a problem.
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    QString problem;
    if (rc == SQLITE_ROW) {
        const auto *result = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        problem = qstrcmp(result, "ok") == 0 ? QString() : QString::fromUtf8(result);
    } else {
        problem = lastError();
    }
    sqlite3_finalize(statement);
    // A check cut short or kept waiting says nothing about the file.
    const int primary = rc & 0xff;
    // The low byte is the primary code, so an extended 267 becomes 11, SQLITE_CORRUPT, and is
    // returned as damage. Busy, interrupted and I/O results throw instead, which keeps callers
    // from taking them for a damaged file.
    if (primary != SQLITE_ROW && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)
        throw DatabaseError(QStringLiteral("Не удаётся проверить базу данных «%1»: %2")
                                .arg(QString::fromUtf8(sqlite3_db_filename(m_db, "main")), problem));
    return problem;
}
