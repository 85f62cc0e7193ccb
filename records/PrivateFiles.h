#pragma once

#include <QString>

class QSaveFile;

// Registers, their copies, reports and PDFs hold personal data: what the programs create is
// readable by its owner only (files 0600, folders 0700). A file that already exists keeps the
// permissions its owner gave it.
namespace PrivateFiles {

// Creates an empty file readable by its owner only; refuses an existing one. Returns an empty
// text when done, else the system's reason.
QString createFile(const QString &path);

// Makes the folder (owner-only) unless it exists. Returns an empty text when the folder is
// there, else the reason.
QString makeFolder(const QString &path);

// Opens `file` for writing; when it makes a new file, that file is owner-only.
bool open(QSaveFile &file);

// Gives `path` the permissions of `model` (an existing file that `path` is about to replace).
bool copyPermissions(const QString &model, const QString &path);

}  // namespace PrivateFiles
