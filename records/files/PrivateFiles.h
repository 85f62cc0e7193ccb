#pragma once

#include "records/UserFacingError.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>

class QRegularExpression;

// Registers, their copies, reports and PDFs hold personal data: what the programs create is
// readable by its owner only (files 0600, folders 0700). A file of the same account that is
// replaced keeps the permissions its owner gave it.
namespace PrivateFiles {

// Makes the folder (owner-only) unless it exists. Returns an empty text when the folder is
// there, else the reason.
QString makeFolder(const QString &path);

// A regular expression for the hidden names a NewFile takes beside a file whose name matches the
// expression `fileNamePattern` while it is written.
QString temporaryNamePattern(const QString &fileNamePattern);

// The account `uid` by its name, or its number where it has none.
QString userName(uid_t uid);

// Why the last system call failed, or the error number `error` means, in Russian where the cause
// is a common one (a full disk, no rights, a read-only medium, nothing of that name), the system's
// own words after it.
QString systemReason();
QString systemReason(int error);

}  // namespace PrivateFiles

// A folder that is there but may not be used, until it is mended: another account's, a link, or
// writable by others.
class RefusedFolder : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A folder held by a descriptor. Whatever is renamed or linked meanwhile, the names made, renamed
// and removed through it are those of that very folder, and no name in it is followed through a
// symbolic link. Failures throw DatabaseError.
class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle &&other) noexcept;
    FolderHandle &operator=(FolderHandle &&other) noexcept;

    // The folder that holds the file `filePath`; the way to it may pass links, as the user named it.
    static FolderHandle holding(const QString &filePath);
    // The folder `name` in this one, made owner-only when missing (only by `owner`). It is used only
    // when it is a real folder, not a link, owned by `owner` and writable by no one else; otherwise
    // RefusedFolder names the folder and why. `kind` names the folder in messages ("папка резервных копий").
    FolderHandle ownersOwnFolder(const QString &name, uid_t owner, const QString &kind) const;

    int descriptor() const { return m_fd; }
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Whether anything is named `name` here: a file, a folder, a link even where it leads nowhere.
    bool has(const QString &name) const;
    // The names of the regular files here (not links), in no particular order.
    QStringList fileNames() const;
    void remove(const QString &name) const;  // a file or a link, never what a link leads to
    // Throws DatabaseError, naming `name` as `shownAs`, when `name` here is something a new file
    // may not take the place of: a folder, a named pipe, a socket, a device. A file, a link and
    // nothing at all pass.
    void refuseUnreplaceable(const QString &name, const QString &shownAs) const;
    // Removes what a writer killed on the way left here: the files whose names match `pattern`
    // that belong to this account and that no live writer holds.
    void removeLeftovers(const QRegularExpression &pattern) const;
    // Gives `from` the name `to` in one step, never over anything of that name. Returns 0 when
    // done, EEXIST when `to` is taken, else the system's error number.
    int renameWithoutReplacing(const QString &from, const QString &to) const;
    // Swaps the names `first` and `second`, both taken, in one step. Returns 0 when done, else the
    // system's error number (EINVAL where the file system cannot).
    int exchange(const QString &first, const QString &second) const;
    // Writes the folder's entries to disk, so that a rename or a new name outlives a power cut.
    void sync() const;

private:
    FolderHandle(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}

    int m_fd = -1;
    QString m_path;
};

// A new owner-only file in a folder: made under a hidden temporary name beside the name it is for,
// with O_EXCL|O_NOFOLLOW, and written only through its descriptor, never opened again by a name
// that another account could have swapped. It holds a lock on itself while it lives, so that what
// a killed writer left is told from a file being written, and removed by the next one. Removed
// unless it takes its name. Failures throw DatabaseError naming the file by the name it is for;
// the folder must outlive the file.
class NewFile {
public:
    NewFile(const FolderHandle &folder, const QString &name);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    int descriptor() const { return m_fd; }
    void setPermissions(mode_t mode);
    // Synced, the file takes the name `name`, never over anything of that name; false when the
    // name is taken. The folder is synced too.
    bool takeFreeName(const QString &name);
    // Synced, the file takes the name `name` over what has it, in one step, so that the name never
    // stands empty; what had it is removed. A file of this account's own there passes its
    // permissions on; another account's file, or a link, is not followed. The folder is synced too.
    void replace(const QString &name);
    // As replace(), but what had the name is kept under the first free name that `keptName` gives
    // for 1, 2, ..., which is returned; empty when the name was free.
    QString replaceKeeping(const QString &name, const std::function<QString(int number)> &keptName);

private:
    void syncContents();
    // Puts the file at `name` over what has it. Returns the name that what had it has now, empty
    // when the name was free; throws, with the name given back, when the temporary file was swapped.
    QString putOver(const QString &name);
    bool holds(const QString &name) const;  // whether `name` is this very file
    [[noreturn]] void refuseSwapped();
    void placed();

    const FolderHandle &m_folder;
    QString m_name;
    QString m_temporary;
    int m_fd = -1;
};
