#pragma once

#include <QString>

#include <optional>

// How the lists handed out (an export, a printed list) head and show a column of the student table
// or of the archive beside it: the archive's day and reason with captions of their own, its day as
// ДД.ММ.ГГГГ (it is kept as ГГГГ-ММ-ДД, which orders), every other column as the windows show it.
namespace ArchiveColumns {

QString captionOf(const QString &field);
bool isDate(const QString &field);
// The archive's day as the user reads it; a stored text that is no day stays as it is.
std::optional<QString> shownDate(const std::optional<QString> &stored);

}  // namespace ArchiveColumns
