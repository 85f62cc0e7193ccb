/*
 * Puts a copy of SQLite's default file system in front of the real one and makes it the new
 * default, so connections that name no file system of their own pass through the wrappers here.
 * openFile notes whether a file counts as database, and the write wrapper later consults that note
 * together with the file-wide flag `full`. Because the flag is read at each write, setFull() also
 * acts on files that are already open. The state is shared by the whole program, so a second
 * FullDisk made while one lives ends in qFatal.
 */
#include "tests/FullDisk.h"

#include <QtGlobal>

#include <sqlite3.h>

namespace {

sqlite3_vfs *disk = nullptr;  // the file system of SQLite this one passes every call on to
sqlite3_vfs fillingDisk;
bool full = false;

// An open file of this file system: its own header, then the real file's, in one allocation.
struct File {
    // Has to stay the first member: SQLite sees only a sqlite3_file pointer, and the casts to File
    // rely on both having the same address.
    sqlite3_file header;
    bool database;
    // The real file starts right behind this struct, in the extra bytes that the constructor adds
    // to szOsFile.
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file)->real();
}

// The entries are positional, in the order of sqlite3_io_methods; version 3 tells SQLite that the
// shared memory and xFetch entries are there.
const sqlite3_io_methods fileMethods = {
    3,
    [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); },
    [](sqlite3_file *f, void *data, int amount, sqlite3_int64 offset) {
        return real(f)->pMethods->xRead(real(f), data, amount, offset);
    },
    [](sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset) {
        sqlite3_int64 size = 0;
        // Only growth is refused. With a file of 8192 bytes, 4096 bytes at offset 4096 end at 8192
        // and pass, while the same at offset 8192 end at 12288 and give SQLITE_FULL. If the size
        // cannot be read, the write goes through to the real file.
        if (full && reinterpret_cast<File *>(f)->database && real(f)->pMethods->xFileSize(real(f), &size) == SQLITE_OK
            && offset + amount > size)
            return SQLITE_FULL;
        return real(f)->pMethods->xWrite(real(f), data, amount, offset);
    },
    [](sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
    [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
    [](sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); },
    [](sqlite3_file *f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
    [](sqlite3_file *f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
    [](sqlite3_file *f, int *reserved) { return real(f)->pMethods->xCheckReservedLock(real(f), reserved); },
    [](sqlite3_file *f, int op, void *argument) { return real(f)->pMethods->xFileControl(real(f), op, argument); },
    [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); },
    [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
    [](sqlite3_file *f, int region, int size, int extend, void volatile **memory) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, memory);
    },
    [](sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); },
    [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); },
    [](sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); },
    [](sqlite3_file *f, sqlite3_int64 offset, int amount, void **page) {
        return real(f)->pMethods->xFetch(real(f), offset, amount, page);
    },
    [](sqlite3_file *f, sqlite3_int64 offset, void *page) { return real(f)->pMethods->xUnfetch(real(f), offset, page); },
};

int openFile(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *own = reinterpret_cast<File *>(file);
    // The write-ahead log counts as database, since in that mode a commit appends its pages there;
    // rollback journals and temporary files may still grow.
    own->database = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
    const int result = disk->xOpen(disk, name, own->real(), flags, outFlags);
    // A file that did not open has no methods, so that SQLite does not close it.
    own->header.pMethods = own->real()->pMethods ? &fileMethods : nullptr;
    return result;
}

}  // namespace

FullDisk::FullDisk()
{
    disk = sqlite3_vfs_find(nullptr);
    // Finding openFile here would mean passing calls on to this very file system, which would
    // recurse without end.
    if (!disk || disk->iVersion < 3 || disk->xOpen == openFile)
        qFatal("no file system of SQLite to fill");
    fillingDisk = *disk;
    fillingDisk.zName = "anketa-test-filling-disk";
    // SQLite allocates szOsFile bytes per file, so this must cover the wrapper and the real file
    // behind it.
    fillingDisk.szOsFile = int(sizeof(File)) + disk->szOsFile;
    fillingDisk.xOpen = openFile;
    sqlite3_vfs_register(&fillingDisk, 1);
}

FullDisk::~FullDisk()
{
    // The flag outlives the object; without this the next FullDisk would start out full.
    full = false;
    sqlite3_vfs_unregister(&fillingDisk);
    // Registering again with 1 is what makes the real file system the default once more.
    sqlite3_vfs_register(disk, 1);
}

void FullDisk::setFull(bool isFull)
{
    full = isFull;
}
