#pragma once

#include <QString>

#include <optional>

// A program that has a database file open says so with a shared lock of its own on the file, held
// while its connection is open; a restore takes that lock exclusively, so it never replaces a file
// under a running program, and a program does not open a file while a restore replaces it.
//
// The lock lives on a descriptor of its own. Closing any descriptor of a file drops the POSIX locks
// SQLite holds on it in this process, so release it only once no connection of this process is in
// the middle of a statement on the file.
class FileInUse {
public:
    FileInUse() = default;
    ~FileInUse();
    FileInUse(FileInUse &&other) noexcept;
    FileInUse &operator=(FileInUse &&other) noexcept;

    // Marks the file at `path` as open here. Waits a few seconds for a restore to end, then throws
    // DatabaseError. A file system without locks gives a mark that marks nothing.
    static FileInUse shared(const QString &path);
    // The file for this process alone; nullopt while a program has it open. Of a file this process
    // may not write, only that is told: a program opening it meanwhile is not held off.
    static std::optional<FileInUse> exclusive(const QString &path);

    void release();

private:
    explicit FileInUse(int fd) : m_fd(fd) {}
    int m_fd = -1;
};
