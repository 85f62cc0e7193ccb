/*
 * Puts the type of a file into words by asking the system for its mode.
 */
#include "records/FileKind.h"

#include <QFile>

#include <sys/stat.h>

namespace FileKind {

QString describe(const QString &path)
{
    struct stat info {};
    // A missing file, a link that leads nowhere and a folder that may not be searched all end
    // here, since stat fails for each.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("недоступный файл");
    if (S_ISREG(info.st_mode))
        return QStringLiteral("файл");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("папка");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("именованный канал");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("сокет");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return QStringLiteral("устройство");
    return QStringLiteral("не обычный файл");
}

}  // namespace FileKind
