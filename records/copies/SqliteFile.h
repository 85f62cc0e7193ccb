#pragma once

#include "records/engines/Connection.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

// Set from another thread to end the work under way at once: the connections that heed it stop
// waiting for a lock, and their running statement ends, a long check of a large file included.
class Abandonment {
public:
    void abandon();
    bool isSet() const { return m_set; }

private:
    friend class SqliteFile;
    void heed(sqlite3 *db);
    void forget(sqlite3 *db);

    std::atomic_bool m_set = false;
    std::mutex m_mutex;  // a connection is never interrupted while it closes
    std::vector<sqlite3 *> m_heeding;
};

// One SQLite connection of its own, past Qt's driver, closed when it goes: for reading a register
// and its copies, and for writing a new database file. Failures throw DatabaseError.
class SqliteFile {
public:
    SqliteFile();
    ~SqliteFile();
    SqliteFile(SqliteFile &&other) noexcept;
    SqliteFile &operator=(SqliteFile &&other) noexcept;

    // An existing database file, opened by its name.
    static SqliteFile existing(const QString &path, SqliteAccess access);
    // The empty file open at `fd`, written as a new database through that descriptor alone (SQLite
    // would open a name again, even /proc/self/fd/N, which it resolves to the file's name). It has
    // no journal: a file left unfinished is thrown away whole. `path` names it in messages.
    static SqliteFile onDescriptor(int fd, const QString &path);

    // Waits up to `milliseconds` for another connection's lock; heeds `abandonment`, if given.
    void setPatience(int milliseconds, Abandonment *abandonment = nullptr);
    bool isAbandoned() const;

    sqlite3 *handle() const { return m_db; }
    QString lastError() const;
    int exec(const char *sql);
    // SQLite's quick check of the whole file: empty when it is sound, else the first problem found.
    QString quickCheckProblem();

private:
    struct Patience;
    static SqliteFile opened(const QByteArray &name, int flags, const char *vfs, const QString &path);

    sqlite3 *m_db = nullptr;
    std::unique_ptr<Patience> m_patience;
};
