#pragma once

#include <QString>

#include <optional>

struct stat;

namespace FileKind {

// What the thing at `path` is, in words for a message that refuses to take it as a database file:
// "файл", "папка", "именованный канал", "сокет", "устройство". Links are followed.
QString describe(const QString &path);
// The same for a status already taken.
QString describe(const struct stat &status);

// True when the two statuses are of one file: the same device and inode.
bool isSameFile(const struct stat &first, const struct stat &second);
// True when the open descriptor `fd` is the file named `path` (links followed): the same device
// and inode.
bool isSameFile(int fd, const QString &path);
// True when both names lead to one file.
bool isSameFile(const QString &a, const QString &b);

// The permissions of the folder that holds `path` when other accounts may remove or replace the
// file there: a group or other write bit (an ACL's widest grant shows in the group's) and no sticky
// bit, which would keep each account to its own files. Nothing otherwise.
std::optional<int> folderOpenToOthers(const QString &path);

// True when the folder that holds `path` is on a file system of this machine's own disks, where
// every program that opens a file there shares this machine's memory: not a network share, nor a
// file system this program does not know.
bool isOnLocalDisk(const QString &path);

}  // namespace FileKind
