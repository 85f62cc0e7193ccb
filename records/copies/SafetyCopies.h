#pragma once

#include "records/copies/JournalCarry.h"
#include "records/UserFacingError.h"

#include <QDate>
#include <QString>

#include <vector>

class Abandonment;
class FolderHandle;
class NewFile;
class SqliteFile;

// A safety copy that holds a record, found by looking into it, and when the rotation lets it go.
struct HeldCopy {
    QString path;
    int copiesLeft = 0;  // how many more copies push it out
    QDate leavesBy;      // when that is, at one copy a day
    QString unchecked;   // why it could not be looked into; it may then hold the record
    friend bool operator==(const HeldCopy &, const HeldCopy &) = default;
};

// The safety copies of one register, in the folder "Резервные копии" beside it, named after it
// and the day: "БД Анкета 2026-12-22.mdb", and "БД Анкета 2026-12-22 (2).mdb" for a further copy
// the same day. The daily and further copies are made with SQLite's online backup, so each is a
// consistent database even while another program writes the register; the copy a restore keeps of
// the register it replaces is a byte copy, taken while the restore holds the register's exclusive
// lock. Copies appear under their name only when complete.
// The folder is used only when it is a real folder owned by the register's owner that no one else
// may write: whoever else could write there could read the copies through links of their own.
// Every failure throws DatabaseError; a refused folder, RefusedFolder.
class SafetyCopies {
public:
    static inline const QString folderName = QStringLiteral("Резервные копии");
    static constexpr int kept = 30;

    explicit SafetyCopies(const QString &registerPath);

    QString folder() const { return m_folder; }
    QString copyName(QDate day, int number = 1) const;  // a path in the folder

    // The day's copy, unless the day has one already; then only the newest `kept` copies stay, the
    // one just made always among them. Returns the path of the copy made, or an empty text.
    // Abandoned meanwhile, the copy stops, leaving nothing.
    QString makeDailyCopy(QDate day, Abandonment *abandonment = nullptr);
    // A further copy under the day's first free name; returns its path.
    QString addCopy(QDate day);

    // Empty when the register passes SQLite's quick check; otherwise what to tell the user: the
    // damage, the newest copy that passes the check, and how to bring it back.
    QString damage(Abandonment *abandonment = nullptr) const;

    // The copies that hold the record with key `key`, in their student table or in their journal's
    // values, each opened and looked into; newest first. A copy that cannot be read is listed as
    // unchecked. The day a copy leaves is counted from `today`, on which a daily copy may still
    // come. Without a copies' folder there are none; a refused one throws RefusedFolder.
    std::vector<HeldCopy> copiesHolding(qint64 key, QDate today) const;

    // Puts `copyPath` (a register) in place of the register in one step, after keeping the current
    // file as a further copy of `today`, with the current file's journal carried over (see
    // carryJournal). Refuses while a program has the register open.
    struct Restored {
        QString keptCopy;  // the kept copy's path; empty when there was no register
        CarriedJournal journal;
    };
    Restored restore(const QString &copyPath, QDate today);

private:
    QString copyFileName(QDate day, int number = 1) const;
    FolderHandle openFolder() const;
    QString addCopyTo(const FolderHandle &folder, QDate day, Abandonment *abandonment);
    // Gives the finished `file` the day's first free copy name; returns its path.
    QString nameCopy(NewFile &file, QDate day) const;
    // Removes all but the newest `kept` copies, never `justMade`, and what a copy cut short left a
    // day ago or more; files of other names are never touched.
    void removeOldCopies(const FolderHandle &folder, const QString &justMade) const;

    QString m_register;
    QString m_folder;
    QString m_baseName;  // "БД Анкета"
    QString m_suffix;    // ".mdb", or empty
};

// Copies the database file `source` to the new file `dest` (never over an existing one).
void copyDatabase(const QString &source, const QString &dest);
