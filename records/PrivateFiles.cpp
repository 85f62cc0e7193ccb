/*
 * Creates files and folders for their owner only and lets a finished file take its final name in
 * one rename. PrivateSaveFile builds on these functions: open() makes the temporary file, commit()
 * forces it to disk and renames it, and any other ending removes it. Failures travel as texts,
 * where an empty one means success.
 */
#include "records/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {
constexpr int uniqueLength = 8;  // hexadecimal digits that tell temporary names apart
}  // namespace

// Must be called straight after the failed call, since a later one may overwrite errno.
QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString createFile(const QString &path)
{
    // The mode is given at creation, so there is no moment in which others may open the file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemReason();
    ::close(fd);
    return {};
}

QString makeFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
        return {};
    // Taken before isDir(), which makes system calls of its own. A folder that already exists is a
    // success; a plain file of that name is not.
    const QString reason = systemReason();
    return QFileInfo(path).isDir() ? QString() : reason;
}

QString temporaryName(const QString &path)
{
    const QFileInfo info(path);
    // For /d/a.db this gives a name like /d/.a.db.1f2e3d4c.part. Staying in the same folder keeps
    // the later rename within one file system.
    return info.dir().filePath(QStringLiteral(".%1.%2.part")
                                   .arg(info.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(uniqueLength)));
}

QString temporaryNamePattern(const QString &fileNamePattern)
{
    return QStringLiteral("\\.%1\\.[0-9a-f]{%2}\\.part").arg(fileNamePattern).arg(uniqueLength);
}

bool copyPermissions(const QString &model, const QString &path)
{
    struct stat status {};
    // Only the read, write and execute bits are passed on, not the special ones such as
    // set-user-ID.
    return ::stat(QFile::encodeName(model).constData(), &status) == 0
        && ::chmod(QFile::encodeName(path).constData(), status.st_mode & 0777) == 0;
}

QString replaceWith(const QString &temporary, const QString &target)
{
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0)
        return {};
    const QString reason = systemReason();
    QFile::remove(temporary);
    return reason;
}

QString putUnderNewName(const QString &temporary, const QString &name)
{
    QFile file(temporary);
    // QFile::rename refuses a name that is taken, whereas std::rename would replace that file.
    if (file.rename(name))
        return {};
    const QString reason = QFileInfo::exists(name) ? QStringLiteral("такой файл уже есть") : file.errorString();
    QFile::remove(temporary);
    return reason;
}

}  // namespace PrivateFiles

PrivateSaveFile::PrivateSaveFile(QString target)
    : QFile(PrivateFiles::temporaryName(target)), m_target(std::move(target))
{
}

PrivateSaveFile::~PrivateSaveFile()
{
    cancelWriting();
}

bool PrivateSaveFile::open()
{
    if (const QString reason = PrivateFiles::createFile(fileName()); !reason.isEmpty()) {
        setErrorString(reason);
        return false;
    }
    if (QFile::open(QIODevice::WriteOnly | QIODevice::ExistingOnly))
        return true;
    QFile::remove(fileName());
    return false;
}

bool PrivateSaveFile::commit()
{
    QString reason;
    // Qt's buffer goes to the system and then to the disk before the rename, so the target's name
    // never passes to contents that are still unwritten.
    if (!flush()) {
        reason = QFile::errorString();
    } else if (::fsync(handle()) != 0
               || (QFileInfo::exists(m_target) && !PrivateFiles::copyPermissions(m_target, fileName()))) {
        reason = PrivateFiles::systemReason();
    } else {
        close();
        reason = PrivateFiles::replaceWith(fileName(), m_target);
    }
    if (reason.isEmpty())
        return true;
    close();
    QFile::remove(fileName());
    // Set last, because close() resets the error string.
    setErrorString(reason);
    return false;
}

void PrivateSaveFile::cancelWriting()
{
    // After a commit, successful or not, the file is closed, so the destructor's call does
    // nothing.
    if (!isOpen())
        return;
    close();
    QFile::remove(fileName());
}
