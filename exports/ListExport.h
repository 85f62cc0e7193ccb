#pragma once

#include "records/UserFacingError.h"
#include "records/WorkProgress.h"
#include "records/dataset/ListedRows.h"

#include <QString>

#include <optional>

// The students of the list as shown written to a spreadsheet file: the data set's view in its
// order (or the records a window lists), every field but the key, headed with the fields'
// captions, every value as the text it is.
namespace ListExport {

enum class Format { Xlsx, Ods, Csv };

// The format a file's name asks for by its extension (without regard to case); none for another.
std::optional<Format> formatOfFile(const QString &path);
QString extension(Format format);  // "xlsx", without the dot

// Writes `path` owner-only, or leaves it as it was. Throws ExportError saying why it could not,
// and ActionWithdrawn when `progress` asks to stop. Returns the number of values in which
// characters the format cannot carry were replaced with U+FFFD.
int write(const ListedRows &rows, const QString &path, Format format,
          WorkProgress &progress = WorkProgress::unwatched());

// What follows the message that a file was written when characters were replaced: "; " and in
// how many values; empty when none was.
QString replacementNote(int replacedValues);

}  // namespace ListExport

// A list that could not be written.
class ExportError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    const char *kind() const noexcept override { return "EExportError"; }
};
