#pragma once

#include <QString>

#include <optional>
#include <vector>

class SqliteFile;

// What a restore did to the journal of the register it put back.
struct CarriedJournal {
    std::vector<qint64> destroyedAgain;  // the keys of records the copy held that were erased since
    QString warning;  // why the replaced register's journal could not be carried, if it could not
};

// A restore must never undo a destruction nor cut the journal: the journal of the register being
// replaced (`current`, held under its lock; none when there was no register) goes into the
// database `restored` made from the copy `copyPath`, in place of the copy's own, with its key
// counters; every record it says was destroyed is removed from the restored data again, its
// pages overwritten; and one entry says what was restored from which copy (`keptCopy`: where the
// replaced register went), by whom. Throws DatabaseError.
CarriedJournal carryJournal(SqliteFile *current, SqliteFile &restored, const QString &copyPath, const QString &keptCopy);
