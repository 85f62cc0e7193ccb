#pragma once

#include "exports/ListExport.h"
#include "exports/SheetTable.h"

#include <QByteArray>
#include <QString>

// A spreadsheet file from outside read as one sheet of text, by the format its name asks for.
namespace TableFile {

// The sheet numbered `sheet` (from 0) of the file at `path`; throws SheetError saying why it cannot,
// the file's name included.
SheetTable read(const QString &path, int sheet = 0);
// The same from the file's bytes.
SheetTable read(const QByteArray &bytes, ListExport::Format format, int sheet = 0);

}  // namespace TableFile
