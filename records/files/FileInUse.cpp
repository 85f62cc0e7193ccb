#include "records/files/FileInUse.h"

#include "records/files/FileKind.h"
#include "records/UserFacingError.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int restoreWaitMs = 5000;
// The byte after the ones SQLite locks (1 GiB, then 2 + 510): a lock of our own there never stands
// in SQLite's way, not even where the file system turns every lock into a byte-range one.
constexpr off_t markByte = 0x40000000 + 512;

int openForLock(const QString &path, int mode)
{
    return ::open(QFile::encodeName(path).constData(), mode | O_CLOEXEC);
}

enum class Lock { Taken, HeldElsewhere, Unsupported };

// A lock on the mark byte that belongs to the descriptor (not to the process, as POSIX locks do),
// so that it conflicts with one of this process too.
Lock lockMark(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = markByte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return Lock::Taken;
    return errno == EAGAIN || errno == EACCES ? Lock::HeldElsewhere : Lock::Unsupported;
}

// Whether another descriptor holds a lock on the mark byte; asking needs no write access.
bool markIsHeld(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = markByte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace

FileInUse::~FileInUse()
{
    release();
}

FileInUse::FileInUse(FileInUse &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileInUse &FileInUse::operator=(FileInUse &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FileInUse::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FileInUse FileInUse::shared(const QString &path)
{
    const QDeadlineTimer deadline(restoreWaitMs);
    for (;;) {
        FileInUse mark(openForLock(path, O_RDONLY));
        if (mark.m_fd < 0)
            return {};  // the connection's own open says what is wrong with the file
        const Lock lock = lockMark(mark.m_fd, F_RDLCK);
        if (lock == Lock::Unsupported)
            return {};
        if (lock == Lock::HeldElsewhere) {
            if (deadline.hasExpired())
                throw DatabaseError(QStringLiteral("Файл базы данных «%1» сейчас восстанавливается из резервной "
                                                   "копии; откройте его, когда восстановление закончится")
                                        .arg(path));
            QThread::msleep(50);
            continue;
        }
        // A restore may have put another file in its place while we waited for the lock.
        if (FileKind::isSameFile(mark.m_fd, path))
            return mark;
    }
}

std::optional<FileInUse> FileInUse::exclusive(const QString &path)
{
    FileInUse mark(openForLock(path, O_RDWR));
    if (mark.m_fd >= 0)
        return lockMark(mark.m_fd, F_WRLCK) == Lock::HeldElsewhere ? std::nullopt : std::optional(std::move(mark));
    if (errno != EACCES && errno != EROFS && errno != EPERM)
        return mark;  // the restore's own open says what is wrong with the file
    // A file this process may not write (a read-only register) takes no write lock; whether a
    // program holds the mark can still be asked. A program that starts meanwhile is not held off.
    mark = FileInUse(openForLock(path, O_RDONLY));
    if (mark.m_fd >= 0 && markIsHeld(mark.m_fd))
        return std::nullopt;
    return mark;
}
