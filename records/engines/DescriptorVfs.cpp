/*
 * Registers an SQLite file system whose open step parses a descriptor number out of the "file
 * name" and duplicates that descriptor. SQLite then reads, writes, sizes and syncs the database
 * through the duplicate, using the method table attached at open. Randomness, sleep and time are
 * passed on to the system's default file system. name() has to run before an open with uri(),
 * because uri() only builds text and registers nothing.
 */
#include "records/engines/DescriptorVfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char descriptorVfsName[] = "anketa-descriptor";

// SQLite allocates szOsFile bytes and hands them around as sqlite3_file, so `base` must stay the
// first member for the casts to hold.
struct DescriptorFile {
    sqlite3_file base;
    int fd;
};

int descriptorOf(sqlite3_file *file)
{
    return reinterpret_cast<DescriptorFile *>(file)->fd;
}

int closeFile(sqlite3_file *file)
{
    ::close(descriptorOf(file));
    return SQLITE_OK;
}

// Positioned reads leave alone the file offset, which the duplicate shares with the caller's
// descriptor. With 10240 bytes in the file, a read of 4096 at 8192 gets 2048, then 0 at the end;
// the other 2048 are zeroed and the read is reported short.
int readFile(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    auto *bytes = static_cast<char *>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t got = ::pread(descriptorOf(file), bytes + done, size_t(amount - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SQLITE_IOERR_READ;
        if (got == 0)
            break;
        done += int(got);
    }
    if (done == amount)
        return SQLITE_OK;
    std::memset(bytes + done, 0, size_t(amount - done));  // SQLite's rule for a read past the end
    return SQLITE_IOERR_SHORT_READ;
}

int writeFile(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    const auto *bytes = static_cast<const char *>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t put = ::pwrite(descriptorOf(file), bytes + done, size_t(amount - done), off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, else the loop could spin forever. A full
        // disk, a size limit and a quota are told apart from other errors as SQLITE_FULL.
        if (put <= 0)
            return put < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        done += int(put);
    }
    return SQLITE_OK;
}

int truncateFile(sqlite3_file *file, sqlite3_int64 size)
{
    return ::ftruncate(descriptorOf(file), off_t(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int syncFile(sqlite3_file *file, int)
{
    return ::fsync(descriptorOf(file)) == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    struct stat status {};
    if (::fstat(descriptorOf(file), &status) != 0)
        return SQLITE_IOERR_FSTAT;
    *size = status.st_size;
    return SQLITE_OK;
}

int noLock(sqlite3_file *, int)
{
    return SQLITE_OK;
}

int noReservedLock(sqlite3_file *, int *reserved)
{
    *reserved = 0;
    return SQLITE_OK;
}

int noFileControl(sqlite3_file *, int, void *)
{
    return SQLITE_NOTFOUND;
}

int sectorSize(sqlite3_file *)
{
    return 4096;  // the unix file system's default
}

int noDeviceCharacteristics(sqlite3_file *)
{
    return 0;
}

// Version 1 of the methods: the shared-memory and mapping members stay null. noLock stands for
// both lock and unlock.
const sqlite3_io_methods descriptorMethods = {
    1, closeFile, readFile, writeFile, truncateFile, syncFile, fileSize, noLock, noLock,
    noReservedLock, noFileControl, sectorSize, noDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

sqlite3_vfs *systemVfs()
{
    return sqlite3_vfs_find(nullptr);
}

int openDescriptor(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    // SQLite calls xClose only when pMethods is set, so it stays null until the duplicate exists;
    // a failed open then closes nothing.
    file->pMethods = nullptr;
    int fd = -1;
    if (!(flags & SQLITE_OPEN_MAIN_DB) || !name || std::sscanf(name, "descriptor:%d", &fd) != 1)
        return SQLITE_CANTOPEN;
    // A descriptor of its own, which SQLite closes with the connection.
    auto *opened = reinterpret_cast<DescriptorFile *>(file);
    opened->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (opened->fd < 0)
        return SQLITE_CANTOPEN;
    file->pMethods = &descriptorMethods;
    if (outFlags)
        *outFlags = flags;
    return SQLITE_OK;
}

int deleteNothing(sqlite3_vfs *, const char *, int)
{
    return SQLITE_IOERR_DELETE;
}

int nothingExists(sqlite3_vfs *, const char *, int, int *exists)
{
    *exists = 0;  // no journal beside a descriptor
    return SQLITE_OK;
}

// The name must reach openDescriptor unchanged: made absolute like a path, it would no longer
// match "descriptor:%d".
int nameAsItIs(sqlite3_vfs *, const char *name, int size, char *out)
{
    sqlite3_snprintf(size, out, "%s", name);
    return SQLITE_OK;
}

int randomness(sqlite3_vfs *, int size, char *out)
{
    return systemVfs()->xRandomness(systemVfs(), size, out);
}

int sleepFor(sqlite3_vfs *, int microseconds)
{
    return systemVfs()->xSleep(systemVfs(), microseconds);
}

int currentTime(sqlite3_vfs *, double *now)
{
    return systemVfs()->xCurrentTime(systemVfs(), now);
}

int lastError(sqlite3_vfs *, int, char *)
{
    return 0;
}

}  // namespace

namespace DescriptorVfs {

const char *name()
{
    static sqlite3_vfs vfs = {
        1, sizeof(DescriptorFile), 64, nullptr, descriptorVfsName, nullptr,
        openDescriptor, deleteNothing, nothingExists, nameAsItIs,
        nullptr, nullptr, nullptr, nullptr, randomness, sleepFor, currentTime, lastError,
        nullptr, nullptr, nullptr, nullptr,  // later versions' members
    };
    // Registered once, and not as the default (0): other connections keep the system's file
    // system, and systemVfs() never finds this one and calls itself. SQLite keeps the pointer,
    // hence the static `vfs`.
    static const int registered = sqlite3_vfs_register(&vfs, 0);
    return registered == SQLITE_OK ? descriptorVfsName : nullptr;
}

QByteArray fileName(int fd)
{
    return "descriptor:" + QByteArray::number(fd);
}

// For descriptor 7 this gives "file:descriptor:7?vfs=anketa-descriptor".
QString uri(int fd)
{
    return QStringLiteral("file:%1?vfs=%2").arg(QString::fromLatin1(fileName(fd)), QString::fromLatin1(descriptorVfsName));
}

}  // namespace DescriptorVfs
