#pragma once

#include "records/UserFacingError.h"
#include "tools/FilledDatabase.h"
#include "tools/TextTable.h"

#include <QStringList>

#include <vector>

// A table of another program laid onto the student record's fields.
struct StudentImport {
    std::vector<StudentRow> rows;  // in source order, every one with its key
    QStringList copiedColumns;     // the source columns that became fields
    QStringList warnings;          // what the user should know: columns left out, keys given, long texts
};

// A table that cannot be brought over as it stands.
class ImportError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    const char *kind() const noexcept override { return "EImportError"; }
};

// Matches the source's columns by exact name onto the fields. Values are taken as they are, text
// longer than a field's declared size included (it is kept whole and named in a warning). "Код"
// stays the key; a row whose "Код" is missing, not an integer, or already taken gets a new key
// above every imported one. Throws ImportError when the highest "Код" leaves no room for keys above it.
StudentImport mapOntoStudentFields(const TextTable &source);
