#pragma once

// A disk that fills up when asked: SQLite's own file system, through which a write that would make
// a database file larger fails as on a full disk while the disk is full; writes in place still
// succeed, as they do on a real full disk. A database file's new pages are written when a change
// is committed, so a change that needs them fails at its commit, after its journal was written.
// It serves the connections opened while it lives.
class FullDisk {
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    void setFull(bool full);
};
