/*
 * Marks a database file as in use with an flock lock on a descriptor that the object owns. Several
 * holders can share the lock through shared(), while exclusive() succeeds only when nobody else
 * holds it, so a restore and an open connection keep each other out. Moving hands the descriptor
 * over and leaves -1 behind; closing it gives the lock up.
 */
#include "records/FileInUse.h"

#include "records/UserFacingError.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int restoreWaitMs = 5000;

int openForLock(const QString &path)
{
    // Reading rights are enough for flock. O_CLOEXEC keeps a program started from this one from
    // inheriting the descriptor, and with it the lock.
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

// True when `fd` is still the file named `path`: a restore may have put another in its place
// while we waited for the lock.
bool stillNamed(int fd, const QString &path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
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
        // Opened anew on each round, because after a restore the path may name another file than
        // the one tried before.
        FileInUse mark(openForLock(path));
        if (mark.m_fd < 0)
            return {};  // the connection's own open says what is wrong with the file
        if (::flock(mark.m_fd, LOCK_SH | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return {};
            if (deadline.hasExpired())
                throw DatabaseError(QStringLiteral("Файл базы данных «%1» сейчас восстанавливается из резервной "
                                                   "копии; откройте его, когда восстановление закончится")
                                        .arg(path));
            QThread::msleep(50);
            continue;
        }
        // A lock on a file that has lost its name would guard nothing, so the loop then starts
        // over with the new one.
        if (stillNamed(mark.m_fd, path))
            return mark;
    }
}

std::optional<FileInUse> FileInUse::exclusive(const QString &path)
{
    FileInUse mark(openForLock(path));
    // No value means only that someone else holds the lock; a file that can't be opened gives an
    // empty mark instead.
    if (mark.m_fd >= 0 && ::flock(mark.m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return std::nullopt;
    return mark;
}
