#include "records/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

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
    const QString reason = systemReason();
    return QFileInfo(path).isDir() ? QString() : reason;
}

bool open(QSaveFile &file)
{
    const bool existing = QFileInfo::exists(file.fileName());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile gives its file the permissions of the one it replaces, or the umask's; nothing is
    // written yet when it is narrowed here.
    if (!existing && !file.setPermissions(ownerOnly)) {
        file.cancelWriting();
        return false;
    }
    return true;
}

bool copyPermissions(const QString &model, const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(model).constData(), &status) == 0
        && ::chmod(QFile::encodeName(path).constData(), status.st_mode & 0777) == 0;
}

}  // namespace PrivateFiles
