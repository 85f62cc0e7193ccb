/*
 * Answers questions about a path before it is used: what kind of thing is there, whether two names
 * or a descriptor lead to one file, who may write in its folder and which file system holds it.
 * The path versions go through statusOf(), which follows links, and hand the status to the
 * versions that work on a struct stat. Nothing throws here; a failed system call becomes the
 * cautious or empty answer.
 */
#include "records/files/FileKind.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <iterator>

namespace FileKind {

namespace {

bool statusOf(const QString &path, struct stat &status)
{
    return ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

}  // namespace

QString describe(const QString &path)
{
    struct stat info {};
    if (!statusOf(path, info))
        return QStringLiteral("недоступный файл");
    return describe(info);
}

QString describe(const struct stat &info)
{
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

bool isSameFile(const struct stat &first, const struct stat &second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool isSameFile(int fd, const QString &path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && statusOf(path, named) && isSameFile(held, named);
}

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first {}, second {};
    return statusOf(a, first) && statusOf(b, second) && isSameFile(first, second);
}

std::optional<int> folderOpenToOthers(const QString &path)
{
    struct stat folder {};
    // A folder with mode 0775 gives 0775, since its group may write; one with 1777 gives nothing,
    // because of the sticky bit. A folder whose status can't be read gives nothing too.
    if (!statusOf(QFileInfo(path).absolutePath(), folder) || !(folder.st_mode & (S_IWGRP | S_IWOTH)) || (folder.st_mode & S_ISVTX))
        return std::nullopt;
    return int(folder.st_mode & 07777);
}

bool isOnLocalDisk(const QString &path)
{
    // The kinds of Linux's own file systems on local disks and in memory (statfs(2)).
    static constexpr unsigned long local[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // xfs
        0x9123683E,  // btrfs
        0x01021994,  // tmpfs
        0xF2F52010,  // f2fs
        0x2FC12FC1,  // zfs
        0x794C7630,  // overlayfs over a local one
        0x3153464A,  // jfs
        0x52654973,  // reiserfs
        0xCA451A4E,  // bcachefs
    };
    struct statfs status {};
    if (::statfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &status) != 0)
        return false;
    // The cast brings f_type to the table's own type: 0xF2F52010 does not fit a signed 32-bit
    // number.
    return std::find(std::begin(local), std::end(local), static_cast<unsigned long>(status.f_type)) != std::end(local);
}

}  // namespace FileKind
