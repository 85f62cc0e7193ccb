#pragma once

#include <QDate>
#include <QString>

#include <memory>
#include <thread>

class Connection;

// The safety copies of one register, in the folder "Резервные копии" beside it, named after it
// and the day: "БД Анкета 2026-12-22.mdb", and "БД Анкета 2026-12-22 (2).mdb" for a further copy
// the same day. The daily and further copies are made with SQLite's online backup, so each is a
// consistent database even while another program writes the register; the copy a restore keeps of
// the register it replaces is a byte copy, taken while the restore holds the register's exclusive
// lock. Copies appear under their name only when complete.
// Every failure throws DatabaseError.
class SafetyCopies {
public:
    static inline const QString folderName = QStringLiteral("Резервные копии");
    static constexpr int kept = 30;

    explicit SafetyCopies(const QString &registerPath);

    QString folder() const { return m_folder; }
    QString copyName(QDate day, int number = 1) const;  // a path in the folder

    // The day's copy, unless it is there already; then only the newest `kept` copies stay.
    // Returns the path of the copy made, or an empty text.
    QString makeDailyCopy(QDate day);
    // A further copy under the day's first free name; returns its path.
    QString addCopy(QDate day);

    // Puts `copyPath` (a register) in place of the register in one step, after keeping the current
    // file as a further copy of `today`. Refuses while a program has the register open. Returns
    // the kept copy's path, or an empty text when there was no register.
    QString restore(const QString &copyPath, QDate today);

private:
    QString nextFreeName(QDate day) const;
    void prepareFolder() const;
    // Removes all but the newest `kept` copies, and what a copy cut short left a day ago or more;
    // files of other names are never touched.
    void removeOldCopies();

    QString m_register;
    QString m_folder;
    QString m_baseName;  // "БД Анкета"
    QString m_suffix;    // ".mdb", or empty
};

// Copies the database file `source` to the new file `dest` (never over an existing one).
void copyDatabase(const QString &source, const QString &dest);

// The day's safety copy of the file the connection has open, made on a thread of its own so that
// the start does not wait for it. A failure is written to standard error; as no copy of the day
// is left, the next start tries again. Destroying the object waits for the copy to end.
class DailySafetyCopy {
public:
    // Nothing when the connection is not to a database file.
    static std::unique_ptr<DailySafetyCopy> start(const Connection &connection, QDate today);
    ~DailySafetyCopy();

private:
    DailySafetyCopy(const QString &registerPath, QDate today);
    std::thread m_thread;
};
