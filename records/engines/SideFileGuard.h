#pragma once

#include <QString>

// SQLite keeps a register's unwritten pages in files of its own beside it (the rollback journal,
// the WAL and its index), opened by name. In a folder others may write, a file put there first
// would receive the original pages of every save, or play its own pages back into the register.
// The guard, SQLite's default file system over the system's, lets SQLite open such a file only
// when it is a regular file with one name and no wider permissions than the register, of the
// register's owner, of this account, or of the register's group where that group may write the
// register; otherwise the open fails, nothing is read or written, and the refusal says why.
namespace SideFileGuard {

// Why SQLite was last refused a file on this thread, in the user's words; cleared by the taking
// and by the next file let through. Empty when nothing was refused.
QString takeRefusal();

}  // namespace SideFileGuard
