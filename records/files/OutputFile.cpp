/*
 * Lets a caller produce a file through a QIODevice or through a library that wants a path, and
 * puts the result at the target only on commit(). Device passes each write to the descriptor of
 * the NewFile and remembers the first cause of failure it meets. Once stagingPath() has been
 * called, commit() copies the staged file through that same Device before the NewFile takes the
 * target's name.
 */
#include "records/files/OutputFile.h"

#include "records/UserFacingError.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <unistd.h>

// Writes straight to the descriptor, so that a failure is known at once and by its cause.
class OutputFile::Device : public QIODevice {
public:
    explicit Device(int fd) : m_fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    const QString &failure() const { return m_failure; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            // A write may take only part of the data: if 4 of 10 bytes go, the next round offers
            // the remaining 6.
            const ssize_t put = ::write(m_fd, data + done, size_t(size - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                // A write that returns 0 sets no errno, so it is reported as a full disk instead
                // of looping on.
                m_failure = PrivateFiles::systemReason(put < 0 ? errno : ENOSPC);
                setErrorString(m_failure);
                return -1;
            }
            done += put;
        }
        return done;
    }

private:
    int m_fd;
    QString m_failure;
};

namespace {

// The target's folder, refused before anything is written there when a folder or a device holds
// the target's name.
FolderHandle folderOf(const QString &target)
{
    FolderHandle folder;
    try {
        folder = FolderHandle::holding(target);
    } catch (const DatabaseError &e) {
        const QString why = e.message();
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(target, why.left(1).toLower() + why.mid(1)));
    }
    // Runs while m_folder is being initialized, so a refusal comes before m_file creates its
    // temporary file.
    folder.refuseUnreplaceable(QFileInfo(target).fileName(), target);
    return folder;
}

}  // namespace

// The order of the members matters: m_file keeps a reference to m_folder, and m_device borrows the
// descriptor that m_file owns and closes.
OutputFile::OutputFile(const QString &target)
    : m_target(target), m_folder(folderOf(target)), m_file(m_folder, QFileInfo(target).fileName()),
      m_device(std::make_unique<Device>(m_file.descriptor()))
{
}

// Defined here because the unique_ptr members need Device and QTemporaryDir as complete types.
OutputFile::~OutputFile() = default;

QIODevice &OutputFile::device()
{
    return *m_device;
}

QString OutputFile::stagingPath()
{
    if (!m_staging) {
        // QTemporaryDir makes its folder 0700 with a name nobody could have taken before.
        m_staging = std::make_unique<QTemporaryDir>();
        if (!m_staging->isValid())
            throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: не создаётся временная папка (%2)")
                                    .arg(m_target, m_staging->errorString()));
    }
    // Keeps the target's own name, so a library that goes by the extension sees the right one.
    return m_staging->filePath(QFileInfo(m_target).fileName());
}

void OutputFile::copyStaged()
{
    QFile staged(stagingPath());
    if (!staged.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(m_target, staged.errorString()));
    while (!staged.atEnd()) {
        const QByteArray chunk = staged.read(1 << 20);
        if (chunk.isEmpty() && staged.error() != QFileDevice::NoError)
            throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(m_target, staged.errorString()));
        // An empty chunk without an error passes as 0 == 0, and atEnd() then decides whether to go
        // on.
        if (m_device->write(chunk) != chunk.size())
            throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(m_target, m_device->errorString()));
    }
}

void OutputFile::throwIfWriteFailed() const
{
    if (!m_device->failure().isEmpty())
        throw DatabaseError(QStringLiteral("Не удаётся записать «%1»: %2").arg(m_target, m_device->failure()));
}

void OutputFile::commit()
{
    if (m_staging)
        copyStaged();
    // A writer may have ignored a failed write; without this check a truncated file would replace
    // the earlier one.
    throwIfWriteFailed();
    m_device->close();
    m_file.replace(QFileInfo(m_target).fileName());
}
