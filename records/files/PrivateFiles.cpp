/*
 * Creates files and folders for one account and moves them into place in folders where other
 * accounts may also write. A FolderHandle keeps the folder open, and names inside it are resolved
 * against that descriptor, so renaming the folder does not redirect the work. A NewFile writes
 * under a temporary name, syncs its contents, takes the final name by a rename, checks by inode
 * that the name leads to the file it wrote, and then syncs the folder. Its m_fd doubles as state:
 * while it is not -1, the destructor removes the temporary name.
 */
#include "records/files/PrivateFiles.h"

#include "records/files/FileKind.h"
#include "records/UserFacingError.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace PrivateFiles {

namespace {
constexpr int uniqueLength = 8;  // hexadecimal digits that tell temporary names apart

QString temporaryFileName(const QString &fileName)
{
    // For "act.pdf" this gives something like ".act.pdf.1a2b3c4d.part". temporaryNamePattern()
    // must describe the same form, or removeLeftovers() would no longer recognize these files.
    return QStringLiteral(".%1.%2.part").arg(fileName, QUuid::createUuid().toString(QUuid::Id128).left(uniqueLength));
}
}  // namespace

QString userName(uid_t uid)
{
    const passwd *user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

// Call it right after the failed call, before anything else can change errno.
QString systemReason()
{
    return systemReason(errno);
}

QString systemReason(int error)
{
    const QString words = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("диск заполнен (%1); освободите место на диске и повторите").arg(words);
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа (%1)").arg(words);
    case EROFS:
        return QStringLiteral("носитель только для чтения (%1)").arg(words);
    case ENOENT:
        return QStringLiteral("нет такого файла или папки (%1)").arg(words);
    default:
        return words;
    }
}

QString makeFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return {};
    // Taken before isDir(), whose own system calls may change errno. A folder that already exists
    // counts as success and keeps its permissions.
    const QString reason = systemReason();
    return QFileInfo(path).isDir() ? QString() : reason;
}

QString temporaryNamePattern(const QString &fileNamePattern)
{
    // `fileNamePattern` goes in as an expression, so a caller with a literal name has to escape it
    // first, as NewFile does.
    return QStringLiteral("\\.%1\\.[0-9a-f]{%2}\\.part").arg(fileNamePattern, QString::number(uniqueLength));
}

}  // namespace PrivateFiles

namespace {

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

}  // namespace

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left with -1, so the descriptor is closed once only.
FolderHandle::FolderHandle(FolderHandle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept
{
    // The descriptor held here until now passes to `other`, whose destructor closes it.
    std::swap(m_fd, other.m_fd);
    std::swap(m_path, other.m_path);
    return *this;
}

FolderHandle FolderHandle::holding(const QString &filePath)
{
    const QString path = QFileInfo(filePath).absolutePath();
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw DatabaseError(QStringLiteral("Не удаётся открыть папку «%1»: %2").arg(path, PrivateFiles::systemReason()));
    return FolderHandle(fd, path);
}

FolderHandle FolderHandle::ownersOwnFolder(const QString &name, uid_t owner, const QString &kind) const
{
    const QString path = filePath(name);
    const auto failed = [&](const QString &why) {
        return DatabaseError(QStringLiteral("%1 «%2» %3").arg(kind, path, why));
    };
    // Problems with making or opening the folder are plain DatabaseErrors; RefusedFolder is kept
    // for a folder entry that exists but fails the checks, so a caller can catch the two apart.
    const auto refused = [&](const QString &why) {
        return RefusedFolder(QStringLiteral("%1 «%2» %3").arg(kind, path, why));
    };
    if (!has(name)) {
        // Made by anyone but the owner, the folder would be refused from then on, by the owner too.
        if (::geteuid() != owner)
            throw failed(QStringLiteral("не создана: создать её может только владелец файла базы данных (%1)")
                              .arg(PrivateFiles::userName(owner)));
        // EEXIST means someone made the entry after has() looked; it goes through the same checks
        // below as one found there.
        if (::mkdirat(m_fd, encoded(name).constData(), 0700) != 0 && errno != EEXIST)
            throw failed(QStringLiteral("не создана: %1").arg(PrivateFiles::systemReason()));
    }
    // O_NOFOLLOW: a link put in the folder's place is refused, never followed.
    const int fd = ::openat(m_fd, encoded(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // The failed open does not say clearly that a link was the cause, so the entry itself is
        // looked at to choose the message.
        struct stat entry {};
        if (::fstatat(m_fd, encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode))
            throw refused(QStringLiteral("— символьная ссылка, а не папка; в ней ничего не записано"));
        throw failed(QStringLiteral("не открывается: %1").arg(PrivateFiles::systemReason()));
    }
    // The handle takes the descriptor before the checks, so each throw below closes it. The checks
    // use fstat() on that descriptor, and so concern the very folder that is returned, whatever
    // its name leads to by then.
    FolderHandle folder(fd, path);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw failed(QStringLiteral("не открывается: %1").arg(PrivateFiles::systemReason()));
    if (status.st_uid != owner)
        throw refused(QStringLiteral("принадлежит пользователю %1, а не владельцу файла базы данных (%2); в ней ничего не записано")
                          .arg(PrivateFiles::userName(status.st_uid), PrivateFiles::userName(owner)));
    // The group bits also stand for the widest access an ACL grants.
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        throw refused(QStringLiteral("открыта для записи другим пользователям (права %1); в ней ничего не записано. "
                                     "Оставьте запись в неё только владельцу: chmod go-w \"%2\"")
                          .arg(QString::number(status.st_mode & 07777, 8), path));
    return folder;
}

QString FolderHandle::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

bool FolderHandle::has(const QString &name) const
{
    struct stat entry {};
    // Only ENOENT counts as absent. After another error, such as EACCES, the name is taken to be
    // in use.
    return ::fstatat(m_fd, encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

QStringList FolderHandle::fileNames() const
{
    QStringList found;
    // The listing reads a descriptor of its own, so that this one keeps its place.
    const int listed = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        // After a successful fdopendir() the stream owns `listed` and closedir() closes it; only
        // on failure must it be closed here.
        if (listed >= 0)
            ::close(listed);
        throw DatabaseError(QStringLiteral("Не удаётся прочитать папку «%1»: %2").arg(m_path, PrivateFiles::systemReason()));
    }
    while (const dirent *entry = ::readdir(dir)) {
        // An entry that disappears between readdir() and this call is left out without an error.
        struct stat status {};
        if (::fstatat(m_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            found << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    return found;
}

// With flags 0 a folder is not removed, and the result is ignored, so a name that is already gone
// does no harm.
void FolderHandle::remove(const QString &name) const
{
    ::unlinkat(m_fd, encoded(name).constData(), 0);
}

namespace {

// What is at `name` in the folder `fd` when a file may not replace it: a folder swapped aside
// would lose nothing, but its owner would no longer find it.
std::optional<QString> unreplaceable(int fd, const QString &name)
{
    if (name.isEmpty())  // "folder/" names the folder itself
        return QStringLiteral("папка");
    struct stat entry {};
    // Links pass because a rename replaces the link itself and leaves what it leads to alone. A
    // failed look passes too; the rename that follows reports its own error.
    if (::fstatat(fd, encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(entry.st_mode)
        || S_ISLNK(entry.st_mode))
        return std::nullopt;
    return FileKind::describe(entry);
}

}  // namespace

void FolderHandle::refuseUnreplaceable(const QString &name, const QString &shownAs) const
{
    if (const std::optional<QString> kind = unreplaceable(m_fd, name))
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: на этом месте %2, а не файл; укажите имя файла")
                                .arg(shownAs, *kind));
}

int FolderHandle::renameWithoutReplacing(const QString &from, const QString &to) const
{
    if (::renameat2(m_fd, encoded(from).constData(), m_fd, encoded(to).constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EEXIST leaves here, so a taken name does not reach the fallback.
    if (errno != EINVAL)
        return errno;
    // A file system without that flag (NFS, say): a second name never replaces anything either.
    if (::linkat(m_fd, encoded(from).constData(), m_fd, encoded(to).constData(), 0) != 0)
        return errno;
    ::unlinkat(m_fd, encoded(from).constData(), 0);
    // For a moment the file had both names. linkat() also answers EEXIST for a taken name, so
    // callers see the same results either way.
    return 0;
}

// putOver() relies on two of the errors: ENOENT, when one of the names does not exist, and EINVAL,
// when swapping is not supported.
int FolderHandle::exchange(const QString &first, const QString &second) const
{
    return ::renameat2(m_fd, encoded(first).constData(), m_fd, encoded(second).constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

void FolderHandle::removeLeftovers(const QRegularExpression &pattern) const
{
    for (const QString &name : fileNames()) {
        // hasMatch() also finds a match inside a longer name, so the pattern has to carry its own
        // ^ and $.
        if (!pattern.match(name).hasMatch())
            continue;
        // A writer under way holds a lock on its file; a killed one holds none.
        const int fd = ::openat(m_fd, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // The name may lead elsewhere since the listing, so type and owner are asked of the open
        // descriptor; O_NONBLOCK keeps a named pipe put there from hanging the open. LOCK_NB makes
        // flock() fail at once when a writer holds the file, which is then left alone.
        struct stat status {};
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            remove(name);
        if (fd >= 0)
            ::close(fd);
    }
}

void FolderHandle::sync() const
{
    if (::fsync(m_fd) != 0 && errno != EINVAL)  // EINVAL: a file system that cannot sync a folder
        throw DatabaseError(QStringLiteral("Не удаётся записать на диск папку «%1»: %2").arg(m_path, PrivateFiles::systemReason()));
}

NewFile::NewFile(const FolderHandle &folder, const QString &name)
    : m_folder(folder), m_name(name), m_temporary(PrivateFiles::temporaryFileName(name))
{
    // Clears only leftovers for this same name: escaping keeps the dot in "act.pdf" from matching
    // another character, and the anchors keep out longer names.
    folder.removeLeftovers(QRegularExpression(u'^' + PrivateFiles::temporaryNamePattern(QRegularExpression::escape(name)) + u'$'));
    // The mode is given at creation, so there is no moment in which others may open the file.
    m_fd = ::openat(folder.descriptor(), encoded(m_temporary).constData(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // On a throw from here the destructor does not run, and it need not: no file was created.
    if (m_fd < 0)
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(folder.filePath(name), PrivateFiles::systemReason()));
    ::flock(m_fd, LOCK_EX);  // new and ours: nobody else holds it
}

NewFile::~NewFile()
{
    // -1 means that the file has its final name or that refuseSwapped() gave it up. The temporary
    // name may then belong to something else and must not be removed.
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_folder.remove(m_temporary);
}

void NewFile::setPermissions(mode_t mode)
{
    if (::fchmod(m_fd, mode) != 0)
        throw DatabaseError(QStringLiteral("Не удаётся задать права доступа «%1»: %2").arg(m_folder.filePath(m_name), PrivateFiles::systemReason()));
}

void NewFile::syncContents()
{
    // Comes before the rename: otherwise a power cut could leave the final name on a file whose
    // contents never reached the disk.
    if (::fsync(m_fd) != 0)
        throw DatabaseError(QStringLiteral("Не удаётся записать на диск «%1»: %2").arg(m_folder.filePath(m_name), PrivateFiles::systemReason()));
}

bool NewFile::takeFreeName(const QString &name)
{
    syncContents();
    const int error = m_folder.renameWithoutReplacing(m_temporary, name);
    // The temporary file and its descriptor stay as they are, so the caller can try again with
    // another name.
    if (error == EEXIST)
        return false;
    if (error != 0)
        throw DatabaseError(QStringLiteral("Не удаётся дать файлу имя «%1»: %2").arg(m_folder.filePath(name), PrivateFiles::systemReason(error)));
    // A rename goes by name, so it could have moved a file that someone put at the temporary name.
    // In that case the name is freed again.
    if (!holds(name)) {
        m_folder.remove(name);
        refuseSwapped();
    }
    placed();
    return true;
}

QString NewFile::putOver(const QString &name)
{
    syncContents();
    // Checked first too, so that a swapped file never takes the name even for a moment.
    if (!holds(m_temporary))
        refuseSwapped();
    m_folder.refuseUnreplaceable(name, m_folder.filePath(name));
    // `displaced` tracks where the earlier file is now. After a swap of ".act.pdf.1a2b3c4d.part"
    // and "act.pdf" it has the temporary name; if "act.pdf" did not exist, `displaced` is empty;
    // in the fallback by links it is a second temporary name.
    QString displaced = m_temporary;
    int error = m_folder.exchange(m_temporary, name);
    if (error == ENOENT) {
        displaced.clear();
        // If something takes the name in between, this gives EEXIST and the call throws instead of
        // replacing it.
        error = m_folder.renameWithoutReplacing(m_temporary, name);
    } else if (error == EINVAL) {
        // A file system that cannot swap names (NFS, say): the old file gets a second name first.
        displaced = PrivateFiles::temporaryFileName(m_name);
        const QByteArray at = encoded(name), old = encoded(displaced);
        error = ::linkat(m_folder.descriptor(), at.constData(), m_folder.descriptor(), old.constData(), 0) == 0 ? 0 : errno;
        // The rename replaces the old entry at the name, while the link just made keeps the old
        // contents reachable. If the rename fails, that extra link is removed and the old file
        // keeps its own name.
        if (error == 0 && ::renameat(m_folder.descriptor(), encoded(m_temporary).constData(), m_folder.descriptor(), at.constData()) != 0) {
            error = errno;
            m_folder.remove(displaced);
        }
    }
    if (error != 0)
        throw DatabaseError(QStringLiteral("Не удаётся поставить новый файл на место «%1»: %2")
                                .arg(m_folder.filePath(name), PrivateFiles::systemReason(error)));
    // A folder made at the name since the check above goes back to it.
    if (displaced == m_temporary && unreplaceable(m_folder.descriptor(), m_temporary)) {
        m_folder.exchange(m_temporary, name);
        // With the folder back at its name, this throws the usual refusal, and the destructor
        // removes the new file from the temporary name.
        m_folder.refuseUnreplaceable(name, m_folder.filePath(name));
    }
    // The check before the rename can't cover the moment between the two, so the result is
    // compared again.
    if (!holds(name)) {
        // What had the name gets it back; a file put at the temporary name is not left under ours.
        if (displaced.isEmpty())
            m_folder.remove(name);
        else if (displaced == m_temporary)
            m_folder.exchange(m_temporary, name);
        else
            ::renameat(m_folder.descriptor(), encoded(displaced).constData(), m_folder.descriptor(), encoded(name).constData());
        refuseSwapped();
    }
    // The earlier file still exists under this name: replace() removes it, replaceKeeping()
    // renames it.
    return displaced;
}

void NewFile::replace(const QString &name)
{
    struct stat old {};
    // An earlier file of this account with mode 0640 makes the new one 0640; for a link or another
    // account's file it stays 0600. The mode is set before the rename, so the file does not appear
    // at the name with other permissions.
    if (::fstatat(m_folder.descriptor(), encoded(name).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)
        && old.st_uid == ::geteuid())
        setPermissions(old.st_mode & 0777);
    // Removed before placed(), so that its one folder sync covers both the rename and the removal.
    if (const QString displaced = putOver(name); !displaced.isEmpty())
        m_folder.remove(displaced);
    placed();
}

QString NewFile::replaceKeeping(const QString &name, const std::function<QString(int number)> &keptName)
{
    const QString displaced = putOver(name);
    // Must come before the renaming below: after a swap the earlier file lies at m_temporary, and
    // with m_fd still open a throw would let the destructor delete it.
    placed();
    if (displaced.isEmpty())
        return {};
    QString kept;
    int error = EEXIST;
    // If the names for 1 and 2 are taken, EEXIST comes back twice and the name for 3 is kept.
    // `keptName` must give a different name for each number, or the loop would not end.
    for (int number = 1; error == EEXIST; ++number) {
        kept = keptName(number);
        error = m_folder.renameWithoutReplacing(displaced, kept);
    }
    if (error != 0)
        throw DatabaseError(QStringLiteral("Новый файл «%1» записан, но прежний не удаётся сохранить под именем «%2»: %3; "
                                           "он лежит в той же папке под именем «%4»")
                                .arg(m_folder.filePath(name), m_folder.filePath(kept), PrivateFiles::systemReason(error), displaced));
    // The sync in placed() came before this rename, so the kept name needs one of its own.
    m_folder.sync();
    return kept;
}

bool NewFile::holds(const QString &name) const
{
    // The entry is not followed: a link at `name` has an inode of its own and does not count, even
    // if it leads to this file.
    struct stat written {}, named {};
    return ::fstat(m_fd, &written) == 0
        && ::fstatat(m_folder.descriptor(), encoded(name).constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && FileKind::isSameFile(written, named);
}

void NewFile::refuseSwapped()
{
    // Someone who may write in the folder put a file of theirs at the temporary name.
    ::close(m_fd);
    // Keeps the destructor from removing whatever is at the temporary name now.
    m_fd = -1;
    throw DatabaseError(QStringLiteral("«%1» не записан: пока он писался, его временный файл в папке «%2» подменили")
                            .arg(m_folder.filePath(m_name), m_folder.path()));
}

void NewFile::placed()
{
    ::close(m_fd);
    // Set before sync(), which may throw: the file already has its name by then, and the
    // destructor must not touch the temporary one. Closing the descriptor also gave up the
    // writer's lock.
    m_fd = -1;
    m_folder.sync();
}
