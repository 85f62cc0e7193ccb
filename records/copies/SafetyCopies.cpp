#include "records/copies/SafetyCopies.h"

#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/files/FileInUse.h"
#include "records/files/FileKind.h"
#include "records/files/PrivateFiles.h"
#include "records/engines/Schema.h"
#include "records/engines/SqliteTableStorage.h"
#include "records/copies/SqliteFile.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int busyTimeoutMs = 5000;
constexpr int restoreBusyTimeoutMs = 2000;  // a program in the middle of a save is done by then
constexpr int pagesPerStep = 1024;

// The database file at `path`, opened for reading and known to be SQLite.
SqliteFile readable(const QString &path, Abandonment *abandonment = nullptr)
{
    SqliteFile database = SqliteFile::existing(path, SqliteAccess::ReadOnly);
    database.setPatience(busyTimeoutMs, abandonment);
    if (database.exec(sqliteProbe) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Не удаётся прочитать базу данных «%1»: %2").arg(path, database.lastError()));
    return database;
}

// The online backup of `source` into the new `file` meant for `dest`, a step at a time, so that a
// writer waits at most for one step; a write between steps makes the backup start again, and what
// it finishes is the database as one moment left it.
void backUp(const SqliteFile &source, NewFile &file, const QString &dest)
{
    std::optional<SqliteFile> target(SqliteFile::onDescriptor(file.descriptor(), dest));
    sqlite3_backup *backup = sqlite3_backup_init(target->handle(), "main", source.handle(), "main");
    if (!backup)
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(dest, target->lastError()));
    QDeadlineTimer busyUntil(busyTimeoutMs);
    int rc;
    while ((rc = sqlite3_backup_step(backup, pagesPerStep)) != SQLITE_DONE && !source.isAbandoned()) {
        if (rc == SQLITE_OK)
            busyUntil.setRemainingTime(busyTimeoutMs);
        else if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && !busyUntil.hasExpired())
            sqlite3_sleep(20);
        else
            break;
    }
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_FULL)
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(dest, PrivateFiles::systemReason(ENOSPC)));
    if (rc != SQLITE_DONE)
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2")
                                .arg(dest, QString::fromUtf8(sqlite3_errstr(source.isAbandoned() ? SQLITE_INTERRUPT : rc))));
    // A register kept with a write-ahead log gives its copy the log's mark: the copy, made whole,
    // is marked for the rollback journal, so that opening it never needs files beside it.
    target.reset();
    constexpr off_t formatVersions = 18;  // the header's write and read versions: 1 journal, 2 log
    char versions[2] = {};
    if (::pread(file.descriptor(), versions, 2, formatVersions) == 2 && versions[0] == 2) {
        const char journal[2] = {1, 1};
        if (::pwrite(file.descriptor(), journal, 2, formatVersions) != 2)
            throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(dest, PrivateFiles::systemReason()));
    }
}

// A file that is not a database (a damaged register, say) is kept byte for byte.
void copyBytes(QFile &source, NewFile &file, const QString &dest)
{
    QString failure;
    if (!source.seek(0))
        failure = source.errorString();
    while (failure.isEmpty() && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty())
            failure = source.errorString();
        for (qsizetype done = 0; failure.isEmpty() && done < chunk.size();) {
            const ssize_t put = ::write(file.descriptor(), chunk.constData() + done, size_t(chunk.size() - done));
            if (put < 0 && errno != EINTR)
                failure = PrivateFiles::systemReason();
            done += std::max<ssize_t>(put, 0);
        }
    }
    if (!failure.isEmpty())
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(dest, failure));
}

// Why the register's table in `db` is not one the program can work with, or an empty text: a
// copy must have every field, and the integer key "Код" by which the program writes a record.
QString tableProblem(const SqliteFile &db)
{
    const std::vector<Schema::DeclaredColumn> columns =
        SqliteTableStorage(db.handle(), QString(), StudentRecord::tableName).declaredColumns();
    if (columns.empty())
        return QStringLiteral("в ней нет таблицы «%1»").arg(StudentRecord::tableName);
    if (const QStringList missing = Schema::missingStudentFields(columns); !missing.isEmpty())
        return QStringLiteral("в таблице «%1» нет полей %2").arg(StudentRecord::tableName, missing.join(QStringLiteral(", ")));
    const int key = Schema::keyColumn(columns);
    if (key < 0 || columns[std::size_t(key)].name.compare(StudentRecord::keyField, Qt::CaseInsensitive) != 0)
        return QStringLiteral("в таблице «%1» поле «%2» не служит ключом записей")
            .arg(StudentRecord::tableName, StudentRecord::keyField);
    return {};
}

// The first lines of what SQLite's check found, without its heading.
QString shortened(const QString &problem)
{
    QStringList lines = problem.split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("***")); });
    return lines.mid(0, 3).join(QStringLiteral("; "));
}

// Why `db` is not a sound register, or an empty text.
QString registerProblem(SqliteFile &db)
{
    const QString damage = db.quickCheckProblem();
    return damage.isEmpty() ? tableProblem(db) : QStringLiteral("файл повреждён (%1)").arg(shortened(damage));
}

void checkIsRegister(SqliteFile &db, const QString &path)
{
    QString problem;
    try {
        problem = registerProblem(db);
    } catch (const DatabaseError &e) {
        problem = e.message();
    }
    if (!problem.isEmpty())
        throw DatabaseError(QStringLiteral("«%1» не является исправной копией базы данных: %2").arg(path, problem));
}

// A journal that still begins with SQLite's header after SQLite had the file to itself holds
// changes it could not roll back; an empty or zeroed one is what SQLite itself ignores.
bool holdsUnwrittenChanges(const QString &journal)
{
    static const QByteArray header("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    QFile file(journal);
    return !file.open(QIODevice::ReadOnly) || file.read(header.size()) == header;
}

struct Copy {
    QDate day;
    int number;
    QString name;
};

QString copyNamePattern(const QString &baseName, const QString &suffix)
{
    return QStringLiteral("%1 (\\d{4}-\\d{2}-\\d{2})(?: \\((\\d+)\\))?%2")
        .arg(QRegularExpression::escape(baseName), QRegularExpression::escape(suffix));
}

// The copy the file name `name` is, if it is one.
std::optional<Copy> asCopy(const QRegularExpression &pattern, const QString &name)
{
    const QRegularExpressionMatch match = pattern.match(name);
    const QDate day = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
    if (!match.hasMatch() || !day.isValid())
        return std::nullopt;
    return Copy{day, match.captured(2).isEmpty() ? 1 : match.captured(2).toInt(), name};
}

// The copies among the file names `names`, of a register named `baseName` and `suffix`, newest first.
std::vector<Copy> copiesNewestFirst(const QStringList &names, const QString &baseName, const QString &suffix)
{
    const QRegularExpression copyPattern(u'^' + copyNamePattern(baseName, suffix) + u'$');
    std::vector<Copy> copies;
    for (const QString &name : names)
        if (const std::optional<Copy> copy = asCopy(copyPattern, name))
            copies.push_back(*copy);
    std::sort(copies.begin(), copies.end(), [](const Copy &a, const Copy &b) {
        return std::pair(a.day, a.number) > std::pair(b.day, b.number);
    });
    return copies;
}

// Whether the copy `db` holds the record with key `key`: in its student table, or among the
// values its journal recorded (a copy made after the record was deleted). Throws DatabaseError.
bool holdsRecord(const SqliteFile &db, qint64 key)
{
    using Schema::quoted;
    const auto failed = [&] {
        return DatabaseError(QStringLiteral("файл не читается: %1").arg(db.lastError()));
    };
    sqlite3_stmt *statement = nullptr;
    const QByteArray tables = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('%1', '%2')")
                                  .arg(JournalSchema::entries, JournalSchema::values)
                                  .toUtf8();
    if (sqlite3_prepare_v2(db.handle(), tables.constData(), -1, &statement, nullptr) != SQLITE_OK)
        throw failed();
    const bool journalled = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 2;
    sqlite3_finalize(statement);
    QString sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 = ?1)").arg(quoted(StudentRecord::tableName), quoted(StudentRecord::keyField));
    if (journalled)
        sql += QStringLiteral(" OR EXISTS (SELECT 1 FROM %1 j JOIN %2 v ON v.\"Запись\" = j.\"Номер\" WHERE j.\"Код\" = ?1)")
                   .arg(quoted(JournalSchema::entries), quoted(JournalSchema::values));
    if (sqlite3_prepare_v2(db.handle(), sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        throw failed();
    sqlite3_bind_int64(statement, 1, key);
    const int rc = sqlite3_step(statement);
    const bool holds = rc == SQLITE_ROW && sqlite3_column_int(statement, 0) != 0;
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW)
        throw failed();
    return holds;
}

}  // namespace

void copyDatabase(const QString &source, const QString &dest)
{
    const FolderHandle folder = FolderHandle::holding(dest);
    const QString name = QFileInfo(dest).fileName();
    const auto exists = [&] {
        return DatabaseError(QStringLiteral("Файл «%1» уже существует; он не будет перезаписан").arg(dest));
    };
    if (folder.has(name))
        throw exists();
    const SqliteFile database = readable(source);
    NewFile file(folder, name);
    backUp(database, file, dest);
    if (!file.takeFreeName(name))
        throw exists();
}

SafetyCopies::SafetyCopies(const QString &registerPath) : m_register(registerPath)
{
    const QFileInfo info(registerPath);
    m_folder = info.absoluteDir().filePath(folderName);
    m_baseName = info.completeBaseName();
    m_suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
}

QString SafetyCopies::copyFileName(QDate day, int number) const
{
    const QString count = number == 1 ? QString() : QStringLiteral(" (%1)").arg(number);
    return QStringLiteral("%1 %2%3%4").arg(m_baseName, day.toString(QStringLiteral("yyyy-MM-dd")), count, m_suffix);
}

QString SafetyCopies::copyName(QDate day, int number) const
{
    return QDir(m_folder).filePath(copyFileName(day, number));
}

FolderHandle SafetyCopies::openFolder() const
{
    // The copies belong to whoever owns the register; a restore that makes one makes it the
    // restorer's own.
    struct stat status {};
    const uid_t owner = ::stat(QFile::encodeName(m_register).constData(), &status) == 0 ? status.st_uid : ::geteuid();
    return FolderHandle::holding(m_register).ownersOwnFolder(folderName, owner, QStringLiteral("Папка резервных копий"));
}

QString SafetyCopies::nameCopy(NewFile &file, QDate day) const
{
    for (int number = 1;; ++number) {
        if (file.takeFreeName(copyFileName(day, number)))
            return copyName(day, number);
    }
}

QString SafetyCopies::makeDailyCopy(QDate day, Abandonment *abandonment)
{
    const FolderHandle folder = openFolder();
    return folder.has(copyFileName(day)) ? QString() : addCopyTo(folder, day, abandonment);
}

QString SafetyCopies::addCopy(QDate day)
{
    return addCopyTo(openFolder(), day, nullptr);
}

QString SafetyCopies::addCopyTo(const FolderHandle &folder, QDate day, Abandonment *abandonment)
{
    const SqliteFile source = readable(m_register, abandonment);
    NewFile file(folder, copyFileName(day));
    backUp(source, file, copyName(day));
    const QString made = nameCopy(file, day);
    removeOldCopies(folder, QFileInfo(made).fileName());
    return made;
}

void SafetyCopies::removeOldCopies(const FolderHandle &folder, const QString &justMade) const
{
    // What a copy cut short (the program killed, the machine off) left under its temporary name.
    folder.removeLeftovers(QRegularExpression(u'^' + PrivateFiles::temporaryNamePattern(copyNamePattern(m_baseName, m_suffix))
                                              + QStringLiteral("(-journal)?$")));
    const QStringList names = folder.fileNames();
    // Copies dated later than today (a clock that once ran ahead) do not push out the one just made.
    int keptCopies = 1;
    for (const Copy &copy : copiesNewestFirst(names, m_baseName, m_suffix)) {
        if (copy.name != justMade && keptCopies++ >= kept)
            folder.remove(copy.name);
    }
}

QString SafetyCopies::damage(Abandonment *abandonment) const
{
    SqliteFile database = SqliteFile::existing(m_register, SqliteAccess::ReadOnly);
    database.setPatience(busyTimeoutMs, abandonment);
    const QString problem = database.quickCheckProblem();
    if (problem.isEmpty())
        return {};
    const QString found = QStringLiteral("Файл базы данных «%1» повреждён (%2). Записи в нём могут читаться и "
                                         "сохраняться неверно; резервная копия за сегодня не сделана.")
                              .arg(m_register, shortened(problem));
    const QString noSoundCopy = QStringLiteral(" Исправной резервной копии в папке «%1» нет.").arg(m_folder);

    // Only a folder the copies may go to holds copies worth naming; a missing one is not made here.
    if (!FolderHandle::holding(m_register).has(folderName))
        return found + noSoundCopy;
    FolderHandle folder;
    try {
        folder = openFolder();
    } catch (const RefusedFolder &e) {
        return found + QStringLiteral(" Исправную резервную копию назвать нельзя: папка резервных копий отвергнута, "
                                      "и копиям в ней нельзя доверять. %1").arg(e.message());
    } catch (const DatabaseError &e) {
        return found + QStringLiteral(" Исправную резервную копию назвать нельзя. %1").arg(e.message());
    }
    for (const Copy &copy : copiesNewestFirst(folder.fileNames(), m_baseName, m_suffix)) {
        const QString path = folder.filePath(copy.name);
        try {
            SqliteFile candidate = readable(path, abandonment);
            if (!registerProblem(candidate).isEmpty())
                continue;
        } catch (const DatabaseError &) {
            if (abandonment && abandonment->isSet())
                throw;
            continue;
        }
        return found
            + QStringLiteral(" Последняя исправная резервная копия — «%1». Чтобы вернуть её, закройте программу "
                             "и выполните команду\nanketa-db restore \"%1\" \"%2\"\nПрежний файл сохранится среди "
                             "резервных копий.")
                  .arg(path, m_register);
    }
    return found + noSoundCopy;
}

std::vector<HeldCopy> SafetyCopies::copiesHolding(qint64 key, QDate today) const
{
    if (!FolderHandle::holding(m_register).has(folderName))
        return {};
    const FolderHandle folder = openFolder();
    const std::vector<Copy> copies = copiesNewestFirst(folder.fileNames(), m_baseName, m_suffix);
    // Made today already, the daily copy comes next tomorrow; each copy made pushes the oldest out.
    const bool madeToday = folder.has(copyFileName(today));
    std::vector<HeldCopy> held;
    for (std::size_t newer = 0; newer < copies.size(); ++newer) {
        const int left = std::max(1, kept - int(newer));
        HeldCopy copy{folder.filePath(copies[newer].name), left, today.addDays(madeToday ? left : left - 1), {}};
        try {
            if (!holdsRecord(readable(copy.path), key))
                continue;
        } catch (const DatabaseError &e) {
            copy.unchecked = e.message();
        }
        held.push_back(copy);
    }
    return held;
}

SafetyCopies::Restored SafetyCopies::restore(const QString &copyPath, QDate today)
{
    SqliteFile copy = SqliteFile::existing(copyPath, SqliteAccess::ReadOnly);
    checkIsRegister(copy, copyPath);
    if (FileKind::isSameFile(copyPath, m_register))
        throw DatabaseError(QStringLiteral("«%1» — это и есть файл базы данных, а не копия").arg(copyPath));

    // Declared in this order so that they let go in the reverse one: SQLite's lock first, then the
    // descriptors (closing one drops the locks this process holds on the file).
    std::optional<FileInUse> inUse;
    QFile current(m_register);
    SqliteFile lock;
    QString keptCopy;
    const FolderHandle here = FolderHandle::holding(m_register);
    const QString registerName = QFileInfo(m_register).fileName();
    if (QFileInfo::exists(m_register)) {
        inUse = FileInUse::exclusive(m_register);
        if (!inUse)
            throw DatabaseError(QStringLiteral("«%1» открыт в работающей программе; закройте её и повторите").arg(m_register));
        lock = SqliteFile::existing(m_register, SqliteAccess::ReadWrite);
        lock.setPatience(restoreBusyTimeoutMs);
        // Back to the rollback journal, which writes every change into the file itself and takes
        // the log away: only then does an exclusive lock keep every other program out.
        int rc = lock.exec("PRAGMA journal_mode = DELETE");
        if (rc == SQLITE_OK)
            rc = lock.exec("BEGIN EXCLUSIVE");
        if (rc == SQLITE_BUSY)
            throw DatabaseError(QStringLiteral("«%1» занят другой программой, которая пишет в него; повторите, "
                                               "когда она закончит").arg(m_register));
        if (rc != SQLITE_OK && rc != SQLITE_NOTADB && rc != SQLITE_CORRUPT)
            throw DatabaseError(QStringLiteral("Не удаётся занять «%1»: %2").arg(m_register, lock.lastError()));
        // Under the exclusive lock the file is whole (SQLite has rolled back an unfinished save), so
        // its bytes are a consistent copy. A journal with changes still beside it belongs to it alone.
        const QString journal = m_register + QLatin1String("-journal");
        const QString wal = m_register + QLatin1String("-wal");
        for (const QString &name : {journal, wal}) {
            if (QFileInfo::exists(name) && (name == wal || holdsUnwrittenChanges(name)))
                throw DatabaseError(QStringLiteral("Рядом с «%1» лежит «%2» с незаписанными изменениями; "
                                                   "восстановление не начато").arg(m_register, name));
        }
        if (!current.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("Не удаётся прочитать «%1»: %2").arg(m_register, current.errorString()));
        const FolderHandle copies = openFolder();
        NewFile kept(copies, copyFileName(today));
        copyBytes(current, kept, copyName(today));
        keptCopy = nameCopy(kept, today);
    }

    NewFile replacement(here, registerName);
    backUp(copy, replacement, m_register);
    Restored restored{keptCopy, {}};
    {
        SqliteFile written = SqliteFile::onDescriptor(replacement.descriptor(), m_register);
        restored.journal = carryJournal(current.isOpen() ? &lock : nullptr, written, copyPath, keptCopy);
    }
    // The register keeps the permissions its owner gave it.
    if (current.isOpen()) {
        struct stat status {};
        if (::fstat(current.handle(), &status) != 0)
            throw DatabaseError(QStringLiteral("Не удаётся прочитать права доступа «%1»: %2").arg(m_register, PrivateFiles::systemReason()));
        replacement.setPermissions(status.st_mode & 0777);
    }
    replacement.replace(registerName);
    return restored;
}
