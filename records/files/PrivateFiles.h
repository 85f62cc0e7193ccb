#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <sys/types.h>

#include <vector>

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

// The finished `temporary` takes the name `target` in one step, over the file of that name if
// there is one, whose permissions it takes first. Returns an empty text when done, else the reason;
// on failure `temporary` is removed.
QString replaceWith(const QString &temporary, const QString &target);

// The system's words for why the last system call failed, or for the error number `error`.
QString systemReason();
QString systemReason(int error);

}  // namespace PrivateFiles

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
    // the error names the folder and why. `kind` names the folder in messages ("папка резервных копий").
    FolderHandle ownersOwnFolder(const QString &name, uid_t owner, const QString &kind) const;

    int descriptor() const { return m_fd; }
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Whether anything is named `name` here: a file, a folder, a link even where it leads nowhere.
    bool has(const QString &name) const;
    struct File {
        QString name;
        QDateTime modified;
    };
    // The regular files here (not links), in no particular order.
    std::vector<File> files() const;
    void remove(const QString &name) const;  // a file or a link, never what a link leads to
    // Gives `from` the name `to` in one step, never over anything of that name. Returns 0 when
    // done, EEXIST when `to` is taken, else the system's error number.
    int renameWithoutReplacing(const QString &from, const QString &to) const;
    // Writes the folder's entries to disk, so that a rename or a new name outlives a power cut.
    void sync() const;

private:
    FolderHandle(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}

    int m_fd = -1;
    QString m_path;
};

// A new owner-only file in a folder: made under a hidden temporary name beside the name it is for,
// with O_EXCL|O_NOFOLLOW, and written only through its descriptor, never opened again by a name
// that another account could have swapped. Removed unless it takes its name. Failures throw
// DatabaseError; the folder must outlive the file.
class NewFile {
public:
    NewFile(const FolderHandle &folder, const QString &name);
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    int descriptor() const { return m_fd; }
    QString temporaryPath() const { return m_folder.filePath(m_temporary); }
    void setPermissions(mode_t mode);
    // Synced, the file takes the name `name`, never over anything of that name; false when the
    // name is taken. The folder is synced too.
    bool takeFreeName(const QString &name);
    // Synced, the file takes the name `name` over what has it. The folder is synced too.
    void replace(const QString &name);

private:
    void syncContents();
    // That `name` is this very file, not one put at the temporary name meanwhile.
    void checkPlaced(const QString &name);

    const FolderHandle &m_folder;
    QString m_temporary;
    int m_fd = -1;
};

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
