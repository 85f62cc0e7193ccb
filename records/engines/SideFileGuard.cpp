#include "records/engines/SideFileGuard.h"

#include "records/files/PrivateFiles.h"

#include <QFile>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

thread_local QString refusal;
sqlite3_vfs *systemVfs = nullptr;

// Why the side file `side` of the database file `database` may not be opened, if it may not.
std::optional<QString> problemOf(const QByteArray &side, const char *database)
{
    struct stat file {}, owner {};
    if (::lstat(side.constData(), &file) != 0)
        return std::nullopt;  // SQLite makes it, with the register's owner and permissions
    if (S_ISLNK(file.st_mode))
        return QStringLiteral("— символьная ссылка, а не файл");
    if (!S_ISREG(file.st_mode))
        return QStringLiteral("— не обычный файл");
    if (::stat(database, &owner) != 0)
        return std::nullopt;  // SQLite fails on the register itself
    // SQLite makes it as the account that writes; a register its group may write is written by
    // each member of that group, who could as well write the register itself.
    const bool groupWrites = (owner.st_mode & S_IWGRP) && file.st_gid == owner.st_gid;
    if (file.st_uid != owner.st_uid && file.st_uid != ::geteuid() && !groupWrites)
        return QStringLiteral("принадлежит пользователю %1, а не владельцу базы данных (%2)")
            .arg(PrivateFiles::userName(file.st_uid), PrivateFiles::userName(owner.st_uid));
    if (file.st_nlink != 1)
        return QStringLiteral("имеет ещё одно имя (жёсткую ссылку), через которое его может читать кто-то другой");
    if (file.st_mode & 0777 & ~owner.st_mode)
        return QStringLiteral("доступен шире, чем сама база данных (права %1, у базы данных %2)")
            .arg(QString::number(file.st_mode & 0777, 8), QString::number(owner.st_mode & 0777, 8));
    return std::nullopt;
}

// The side files an open of `name` with `flags` brings: a WAL brings its index too.
std::optional<QString> refusalFor(const char *name, int flags)
{
    const char *database = sqlite3_filename_database(name);
    QList<QByteArray> sides{QByteArray(name)};
    if (flags & SQLITE_OPEN_WAL)
        sides << QByteArray(database) + "-shm";
    for (const QByteArray &side : sides) {
        if (const std::optional<QString> problem = problemOf(side, database))
            return QStringLiteral("Рядом с базой данных «%1» лежит её служебный файл «%2», который %3. Такой файл мог "
                                  "подложить другой пользователь этой папки, чтобы читать или подменять записи; "
                                  "программа ничего не записала и не прочитала из него. Убедитесь, что с базой данных "
                                  "не работает ни одна программа, удалите «%2» и повторите.")
                .arg(QFile::decodeName(database), QFile::decodeName(side), *problem);
    }
    return std::nullopt;
}

int guardedOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    const bool side = name && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL));
    const auto refuse = [&](const QString &why) {
        refusal = why;
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    };
    if (side) {
        if (const std::optional<QString> why = refusalFor(name, flags))
            return refuse(*why);
    }
    const int rc = systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
    if (rc != SQLITE_OK || !side)
        return rc;
    // Looked at again once open, in case one was put there meanwhile.
    if (const std::optional<QString> why = refusalFor(name, flags)) {
        file->pMethods->xClose(file);
        return refuse(*why);
    }
    refusal.clear();
    return rc;
}

// Installed before any connection opens: the register's own connections use the default.
const bool installed = [] {
    systemVfs = sqlite3_vfs_find(nullptr);
    if (!systemVfs)
        return false;
    static sqlite3_vfs guard = *systemVfs;
    guard.zName = "anketa-side-file-guard";
    guard.xOpen = guardedOpen;
    return sqlite3_vfs_register(&guard, 1) == SQLITE_OK;
}();

}  // namespace

namespace SideFileGuard {

QString takeRefusal()
{
    return std::exchange(refusal, QString());
}

}  // namespace SideFileGuard
