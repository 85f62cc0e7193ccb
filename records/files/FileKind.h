#pragma once

#include <QString>

struct stat;

namespace FileKind {

// What the thing at `path` is, in words for a message that refuses to take it as a database file:
// "файл", "папка", "именованный канал", "сокет", "устройство". Links are followed.
QString describe(const QString &path);

// True when the two statuses are of one file: the same device and inode.
bool isSameFile(const struct stat &first, const struct stat &second);
// True when the open descriptor `fd` is the file named `path` (links followed): the same device
// and inode.
bool isSameFile(int fd, const QString &path);
// True when both names lead to one file.
bool isSameFile(const QString &a, const QString &b);

}  // namespace FileKind
