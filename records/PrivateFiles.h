#pragma once

#include <QFile>
#include <QString>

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

// A hidden name beside `path`, not yet taken, for writing a file before it takes its name.
QString temporaryName(const QString &path);
// A regular expression for the names temporaryName() gives beside a file whose name matches the
// expression `fileNamePattern`.
QString temporaryNamePattern(const QString &fileNamePattern);

// Gives `path` the permissions of `model` (an existing file that `path` is about to replace).
bool copyPermissions(const QString &model, const QString &path);

// The finished `temporary` takes the name `target` in one step, over the file of that name if
// there is one. Returns an empty text when done, else the reason; on failure `temporary` is removed.
QString replaceWith(const QString &temporary, const QString &target);
// The same, but never over an existing file.
QString putUnderNewName(const QString &temporary, const QString &name);

// The system's words for why the last system call failed.
QString systemReason();

}  // namespace PrivateFiles

// Writes a file under a temporary name beside it and puts it in place on commit(), so that a
// failure leaves an earlier file as it was. The temporary file is owner-only from the moment it is
// made; a file it replaces passes its permissions on. Without a commit it is removed.
class PrivateSaveFile : public QFile {
public:
    explicit PrivateSaveFile(QString target);
    ~PrivateSaveFile() override;

    bool open();  // for writing
    bool commit();
    void cancelWriting();

private:
    QString m_target;
};
