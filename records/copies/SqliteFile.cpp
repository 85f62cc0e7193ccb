/*
 * Owns one SQLite connection, with a limit on how long it waits for locks and a way to stop its
 * work from another thread. Both ways of opening, by path or on a descriptor, pass through
 * `opened`, which sets the default patience; `setPatience` may then replace it and tie the
 * connection to an `Abandonment`. That object lists the connections it must interrupt, under its
 * mutex, and a connection leaves the list before it is closed.
 */
#include "records/copies/SqliteFile.h"

#include "records/engines/DescriptorVfs.h"
#include "records/engines/SideFileGuard.h"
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

}  // namespace

// What a wait for a lock may last, and what says it is no longer wanted.
struct SqliteFile::Patience {
    int milliseconds = defaultBusyMs;
    // Not owned: it must outlive the connection or be replaced through `setPatience`, since the
    // destructor still calls it.
    Abandonment *abandonment = nullptr;

    bool isAbandoned() const { return abandonment && abandonment->isSet(); }

    // SQLite passes how often it has already called for this lock. With 5000 ms, attempts 0 to 249
    // sleep 20 ms each and attempt 250 gives up, so the statement fails with SQLITE_BUSY.
    static int keepWaiting(void *context, int attempt)
    {
        const auto *patience = static_cast<const Patience *>(context);
        if (patience->isAbandoned() || attempt * lockRetryMs >= patience->milliseconds)
            return 0;
        sqlite3_sleep(lockRetryMs);
        return 1;
    }
    static int stopStatement(void *context)
    {
        return static_cast<const Patience *>(context)->isAbandoned() ? 1 : 0;
    }
};

// On the heap, because SQLite holds this address as its callbacks' context and it must stay put
// when the object is moved.
SqliteFile::SqliteFile() : m_patience(std::make_unique<Patience>()) {}

SqliteFile::~SqliteFile()
{
    // Forgetting comes before closing, or `abandon` could interrupt a closed connection. A
    // moved-from object has no patience left.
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
    // The connection held here before goes to `other` and is closed when that is destroyed.
    std::swap(m_db, other.m_db);
    std::swap(m_patience, other.m_patience);
    return *this;
}

SqliteFile SqliteFile::opened(const QByteArray &name, int flags, const char *vfs, const QString &path)
{
    // Owned before the result is known: a failed open usually still leaves a handle, which
    // supplies the message and must be closed.
    SqliteFile file;
    if (sqlite3_open_v2(name.constData(), &file.m_db, flags, vfs) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Не удаётся открыть базу данных «%1»: %2").arg(path, file.lastError()));
    file.setPatience(defaultBusyMs);
    return file;
}

SqliteFile SqliteFile::existing(const QString &path, SqliteAccess access)
{
    const int flags = (access == SqliteAccess::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI;
    return opened(sqliteFileUri(path, access).toUtf8(), flags, nullptr, path);
}

SqliteFile SqliteFile::onDescriptor(int fd, const QString &path)
{
    const char *vfs = DescriptorVfs::name();
    if (!vfs)
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: SQLite не принимает файл, открытый программой").arg(path));
    // With no journal a failed change cannot be rolled back, so this is only for a file that can
    // be discarded on failure.
    SqliteFile file = opened(DescriptorVfs::fileName(fd), SQLITE_OPEN_READWRITE, vfs, path);
    // The whole file is synced once, before it takes its name.
    if (file.exec("PRAGMA journal_mode=OFF") != SQLITE_OK || file.exec("PRAGMA synchronous=OFF") != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(path, file.lastError()));
    return file;
}

void SqliteFile::setPatience(int milliseconds, Abandonment *abandonment)
{
    // Leaving the old list first also keeps a repeated call from listing the connection twice.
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
    // Held through the interrupts, so a destructor waiting in `forget` cannot close a connection
    // while it is being interrupted.
    const std::lock_guard lock(m_mutex);
    m_set = true;
    for (sqlite3 *db : m_heeding)
        sqlite3_interrupt(db);
}

void Abandonment::heed(sqlite3 *db)
{
    const std::lock_guard lock(m_mutex);
    m_heeding.push_back(db);
    // A connection that joins after the abandonment is interrupted too.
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
    const QString refused = SideFileGuard::takeRefusal();
    return refused.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(m_db)) : refused;
}

int SqliteFile::exec(const char *sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

QString SqliteFile::quickCheckProblem()
{
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA quick_check", -1, &statement, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    QString problem;
    // Only the first row is read: a sound file yields the single row "ok", anything else describes
    // damage.
    if (rc == SQLITE_ROW) {
        const auto *result = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        problem = qstrcmp(result, "ok") == 0 ? QString() : QString::fromUtf8(result);
    } else {
        problem = lastError();
    }
    sqlite3_finalize(statement);
    // A check cut short or kept waiting says nothing about the file.
    const int primary = rc & 0xff;
    // The low byte is the primary code: an extended 267 becomes 11, SQLITE_CORRUPT. Damage is
    // returned as text, while SQLITE_BUSY or SQLITE_INTERRUPT throws.
    if (primary != SQLITE_ROW && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB)
        throw DatabaseError(QStringLiteral("Не удаётся проверить базу данных «%1»: %2")
                                .arg(QString::fromUtf8(sqlite3_db_filename(m_db, "main")), problem));
    return problem;
}
