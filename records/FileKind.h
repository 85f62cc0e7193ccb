#pragma once

#include <QString>

namespace FileKind {

// What the thing at `path` is, in words for a message that refuses to take it as a database file:
// "файл", "папка", "именованный канал", "сокет", "устройство". Links are followed.
QString describe(const QString &path);

}  // namespace FileKind
