#pragma once

#include "records/dataset/ListedRows.h"

#include <QString>

class QWidget;

// The export of a list to a spreadsheet as the windows do it: the save dialog, which starts in the
// folder the last export went to (else the register's), the writing with its progress and
// «Отмена», and the message that tells what was written.
namespace ListExportDialog {

// The register's own folder; a server's register has none: the documents folder.
QString registerFolder();

// The file the user chooses, `suggestedName` offered, in a dialog that starts in the folder
// `chosenLast` (empty: the register's), which it sets; an empty text when the user cancels. A name
// with another extension than the formats' is refused (ExportError).
QString chooseFile(QWidget *parent, QString &chosenLast, const QString &suggestedName);

// Writes `rows` to `path` (ListExport::write), showing its progress; returns in how many values
// characters were replaced.
int write(QWidget *parent, const ListedRows &rows, const QString &path);

// «Список записан в «…»: студентов N», and the replacements' note.
void tellWritten(const QString &path, int students, int replacedValues);

}  // namespace ListExportDialog
