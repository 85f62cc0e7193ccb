#include "records/SafetyCopies.h"

#include "records/Connection.h"
#include "records/FileInUse.h"
#include "records/FileKind.h"
#include "records/PrivateFiles.h"
#include "records/UserFacingError.h"
#include "records/StudentRecord.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int busyTimeoutMs = 5000;
constexpr int restoreBusyTimeoutMs = 2000;  // a program in the middle of a save is done by then
constexpr int pagesPerStep = 1024;

// One SQLite connection of its own, closed when it goes.
class Database {
public:
    Database() = default;
    ~Database() { sqlite3_close(m_db); }
    Database(Database &&other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}
    Database &operator=(Database &&other) noexcept
    {
        std::swap(m_db, other.m_db);
        return *this;
    }

    // An existing database file.
    static Database existing(const QString &path, SqliteAccess access, int busyMs)
    {
        const int flags = (access == SqliteAccess::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI;
        return opened(sqliteFileUri(path, access), flags, path, busyMs);
    }
    // An empty file made for a new database.
    static Database emptyFile(const QString &path)
    {
        return opened(path, SQLITE_OPEN_READWRITE, path, busyTimeoutMs);
    }

    sqlite3 *handle() const { return m_db; }
    QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }
    int exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

private:
    static Database opened(const QString &name, int flags, const QString &path, int busyMs)
    {
        Database db;
        if (sqlite3_open_v2(name.toUtf8().constData(), &db.m_db, flags, nullptr) != SQLITE_OK)
            throw DatabaseError(QStringLiteral("Не удаётся открыть базу данных «%1»: %2").arg(path, db.lastError()));
        sqlite3_busy_timeout(db.m_db, busyMs);
        return db;
    }

    sqlite3 *m_db = nullptr;
};

// The online backup of `source` into the empty file `newFile`, a step at a time, so that a writer
// waits at most for one step; a write between steps makes the backup start again, and what it
// finishes is the database as one moment left it. Returns the reason of a failure.
QString backUp(const Database &source, const QString &newFile)
{
    Database dest = Database::emptyFile(newFile);
    sqlite3_backup *backup = sqlite3_backup_init(dest.handle(), "main", source.handle(), "main");
    if (!backup)
        return dest.lastError();
    QDeadlineTimer busyUntil(busyTimeoutMs);
    int rc;
    while ((rc = sqlite3_backup_step(backup, pagesPerStep)) != SQLITE_DONE) {
        if (rc == SQLITE_OK)
            busyUntil.setRemainingTime(busyTimeoutMs);
        else if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && !busyUntil.hasExpired())
            sqlite3_sleep(20);
        else
            break;
    }
    sqlite3_backup_finish(backup);
    return rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errstr(rc));
}

// A file that is not a database (a damaged register, say) is kept byte for byte.
QString copyBytes(QFile &source, const QString &newFile)
{
    QFile dest(newFile);
    bool done = source.seek(0) && dest.open(QIODevice::WriteOnly | QIODevice::ExistingOnly);
    while (done && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        done = !chunk.isEmpty() && dest.write(chunk) == chunk.size();
    }
    done = done && dest.flush() && ::fsync(dest.handle()) == 0;
    if (done)
        return {};
    return dest.error() != QFileDevice::NoError ? dest.errorString() : source.errorString();
}

// Writes `dest` anew, owner-only, under a temporary name beside it, which it returns; `write` fills
// the file and returns the reason of a failure. On failure nothing is left.
template <typename Write>
QString writtenBeside(const QString &dest, Write write)
{
    const QString temporary = PrivateFiles::temporaryName(dest);
    QString failure = PrivateFiles::createFile(temporary);
    if (failure.isEmpty()) {
        try {
            failure = write(temporary);
        } catch (...) {
            QFile::remove(temporary);
            throw;
        }
        if (!failure.isEmpty())
            QFile::remove(temporary);
    }
    if (!failure.isEmpty())
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(dest, failure));
    return temporary;
}

// Gives the finished `temporary` the name `dest`, never over an existing file.
void putInPlace(const QString &temporary, const QString &dest)
{
    if (const QString reason = PrivateFiles::putUnderNewName(temporary, dest); !reason.isEmpty())
        throw DatabaseError(QStringLiteral("Не удаётся дать копии имя «%1»: %2").arg(dest, reason));
}

void checkIsRegister(Database &db, const QString &path)
{
    sqlite3_stmt *statement = nullptr;
    QString problem;
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA quick_check", -1, &statement, nullptr) != SQLITE_OK)
        problem = db.lastError();
    else if (sqlite3_step(statement) != SQLITE_ROW)
        problem = db.lastError();
    else if (const auto *result = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)); qstrcmp(result, "ok") != 0)
        problem = QString::fromUtf8(result);
    sqlite3_finalize(statement);
    if (problem.isEmpty()
        && sqlite3_table_column_metadata(db.handle(), "main", StudentRecord::tableName.toUtf8().constData(),
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != SQLITE_OK)
        problem = QStringLiteral("в ней нет таблицы «%1»").arg(StudentRecord::tableName);
    if (!problem.isEmpty())
        throw DatabaseError(QStringLiteral("«%1» не является исправной копией базы данных: %2").arg(path, problem));
}

}  // namespace

void copyDatabase(const QString &source, const QString &dest)
{
    if (QFileInfo::exists(dest))
        throw DatabaseError(QStringLiteral("Файл «%1» уже существует; он не будет перезаписан").arg(dest));
    Database database = Database::existing(source, SqliteAccess::ReadOnly, busyTimeoutMs);
    if (database.exec(sqliteProbe) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Не удаётся прочитать базу данных «%1»: %2").arg(source, database.lastError()));
    putInPlace(writtenBeside(dest, [&](const QString &file) { return backUp(database, file); }), dest);
}

SafetyCopies::SafetyCopies(const QString &registerPath) : m_register(registerPath)
{
    const QFileInfo info(registerPath);
    m_folder = info.absoluteDir().filePath(folderName);
    m_baseName = info.completeBaseName();
    m_suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
}

QString SafetyCopies::copyName(QDate day, int number) const
{
    const QString count = number == 1 ? QString() : QStringLiteral(" (%1)").arg(number);
    return QDir(m_folder).filePath(
        QStringLiteral("%1 %2%3%4").arg(m_baseName, day.toString(QStringLiteral("yyyy-MM-dd")), count, m_suffix));
}

QString SafetyCopies::nextFreeName(QDate day) const
{
    for (int number = 1;; ++number) {
        const QString name = copyName(day, number);
        if (!QFileInfo::exists(name))
            return name;
    }
}

void SafetyCopies::prepareFolder() const
{
    const QString reason = PrivateFiles::makeFolder(m_folder);
    if (!reason.isEmpty())
        throw DatabaseError(QStringLiteral("Не удаётся создать папку резервных копий «%1»: %2").arg(m_folder, reason));
}

QString SafetyCopies::makeDailyCopy(QDate day)
{
    return QFileInfo::exists(copyName(day)) ? QString() : addCopy(day);
}

QString SafetyCopies::addCopy(QDate day)
{
    prepareFolder();
    const QString name = nextFreeName(day);
    copyDatabase(m_register, name);
    removeOldCopies();
    return name;
}

void SafetyCopies::removeOldCopies()
{
    const QString namePattern = QStringLiteral("%1 (\\d{4}-\\d{2}-\\d{2})(?: \\((\\d+)\\))?%2")
                                    .arg(QRegularExpression::escape(m_baseName), QRegularExpression::escape(m_suffix));
    const QRegularExpression copyPattern(u'^' + namePattern + u'$');
    // What a copy cut short (the program killed, the machine off) left under its temporary name.
    const QRegularExpression leftoverPattern(u'^' + PrivateFiles::temporaryNamePattern(namePattern) + QStringLiteral("(-journal)?$"));
    const QDateTime aDayAgo = QDateTime::currentDateTime().addDays(-1);
    struct Copy {
        QDate day;
        int number;
        QString name;
    };
    std::vector<Copy> copies;
    const QDir folder(m_folder);
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = copyPattern.match(file.fileName());
        const QDate day = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
        if (match.hasMatch() && day.isValid())
            copies.push_back({day, match.captured(2).isEmpty() ? 1 : match.captured(2).toInt(), file.fileName()});
        else if (leftoverPattern.match(file.fileName()).hasMatch() && file.lastModified() < aDayAgo)
            QFile::remove(file.filePath());  // a younger one may be another program's copy under way
    }
    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) {
        return std::pair(a.day, a.number) > std::pair(b.day, b.number);
    });
    for (size_t i = kept; i < copies.size(); ++i)
        QFile::remove(folder.filePath(copies[i].name));
}

QString SafetyCopies::restore(const QString &copyPath, QDate today)
{
    Database copy = Database::existing(copyPath, SqliteAccess::ReadOnly, busyTimeoutMs);
    checkIsRegister(copy, copyPath);
    if (FileKind::isSameFile(copyPath, m_register))
        throw DatabaseError(QStringLiteral("«%1» — это и есть файл базы данных, а не копия").arg(copyPath));

    // Declared in this order so that they let go in the reverse one: SQLite's lock first, then the
    // descriptors (closing one drops the locks this process holds on the file).
    std::optional<FileInUse> inUse;
    QFile current(m_register);
    Database lock;
    QString keptCopy;
    if (QFileInfo::exists(m_register)) {
        inUse = FileInUse::exclusive(m_register);
        if (!inUse)
            throw DatabaseError(QStringLiteral("«%1» открыт в работающей программе; закройте её и повторите").arg(m_register));
        lock = Database::existing(m_register, SqliteAccess::ReadWrite, restoreBusyTimeoutMs);
        const int rc = lock.exec("BEGIN EXCLUSIVE");
        if (rc == SQLITE_BUSY)
            throw DatabaseError(QStringLiteral("«%1» занят другой программой, которая пишет в него; повторите, "
                                               "когда она закончит").arg(m_register));
        if (rc != SQLITE_OK && rc != SQLITE_NOTADB && rc != SQLITE_CORRUPT)
            throw DatabaseError(QStringLiteral("Не удаётся занять «%1»: %2").arg(m_register, lock.lastError()));
        // Under the exclusive lock the file is whole (SQLite has rolled back an unfinished save), so
        // its bytes are a consistent copy; a journal still beside it belongs to it alone.
        for (const char *journal : {"-journal", "-wal"}) {
            const QString name = m_register + QLatin1String(journal);
            if (QFileInfo::exists(name))
                throw DatabaseError(QStringLiteral("Рядом с «%1» лежит «%2» с незаписанными изменениями; "
                                                   "восстановление не начато").arg(m_register, name));
        }
        if (!current.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("Не удаётся прочитать «%1»: %2").arg(m_register, current.errorString()));
        prepareFolder();
        keptCopy = nextFreeName(today);
        putInPlace(writtenBeside(keptCopy, [&](const QString &file) { return copyBytes(current, file); }), keptCopy);
    }

    const QString temporary = writtenBeside(m_register, [&](const QString &file) { return backUp(copy, file); });
    // The register keeps the permissions its owner gave it.
    if (!keptCopy.isEmpty() && !PrivateFiles::copyPermissions(m_register, temporary)) {
        QFile::remove(temporary);
        throw DatabaseError(QStringLiteral("Не удаётся передать права доступа «%1» восстановленному файлу").arg(m_register));
    }
    if (const QString reason = PrivateFiles::replaceWith(temporary, m_register); !reason.isEmpty())
        throw DatabaseError(QStringLiteral("Не удаётся поставить копию на место «%1»: %2").arg(m_register, reason));
    return keptCopy;
}

std::unique_ptr<DailySafetyCopy> DailySafetyCopy::start(const Connection &connection, QDate today)
{
    const QString file = connection.filePath();
    if (file.isEmpty())
        return nullptr;
    return std::unique_ptr<DailySafetyCopy>(new DailySafetyCopy(file, today));
}

DailySafetyCopy::DailySafetyCopy(const QString &registerPath, QDate today)
    : m_thread([registerPath, today] {
          try {
              SafetyCopies(registerPath).makeDailyCopy(today);
          } catch (const std::exception &e) {
              std::fprintf(stderr, "%s; копия будет сделана при следующем запуске программы\n", e.what());
          }
      })
{
}

DailySafetyCopy::~DailySafetyCopy()
{
    m_thread.join();
}
