#pragma once

#include "records/engines/Connection.h"
#include "records/files/PrivateFiles.h"

#include <QString>

#include <functional>

// A new register file for `path`, made owner-only under a hidden name beside it and written only
// through the descriptor held, so that whoever else may write in the folder can neither swap the
// file under the connection nor own what it holds. It takes its name when done; until then
// nothing of it is left should anything fail. Failures throw DatabaseError.
class NewRegister {
public:
    explicit NewRegister(const QString &path);

    const QString &path() const { return m_path; }
    Connection &connection() { return m_connection; }
    // The finished register takes its name, never over anything of that name.
    void takeName();
    // The finished register takes its name over the file that has it, in one step; that file is
    // kept under the first free name that `keptName` gives for 1, 2, ..., which is returned.
    QString replaceKeeping(const std::function<QString(int number)> &keptName);

private:
    QString m_path;
    FolderHandle m_folder;
    NewFile m_file;
    Connection m_connection;
};
