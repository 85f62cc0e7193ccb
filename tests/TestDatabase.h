#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// A real database file in a temporary folder, made by the same code as `anketa-db create`.
class TestDatabase {
public:
    // The journal's triggers in a file, one per kind of change.
    static inline const QStringList journalTriggers{QStringLiteral("Журнал_добавление"), QStringLiteral("Журнал_изменение"),
                                                    QStringLiteral("Журнал_удаление")};

    TestDatabase();
    ~TestDatabase();
    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

    // Inserts a row whose named fields hold the given texts; returns its key.
    qint64 insert(const QList<QPair<QString, QString>> &values);
    // Inserts `count` demo students.
    void insertDemo(int count);
    // Doubles the students `times` times, for work that takes a while.
    void grow(int times);
    // Runs one statement through a separate connection (another program using the file).
    void exec(const QString &sql);
    // The first value of the first row `sql` gives, through a separate connection; a null
    // QString for no value.
    QString value(const QString &sql) const;
    // Removes a column of the student table, as an older register may lack it: the journal's
    // triggers, which name every column, go first (the program makes them again at its next open).
    void dropColumn(const QString &field);
    // The stored text of a field, through a separate connection; nullopt when it has no value.
    std::optional<QString> stored(qint64 key, const QString &field) const;
    int rowCount() const;
    // The file and its folder may be read, not written.
    void makeReadOnly();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Makes the working directory `folder` for its lifetime.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const QString &folder);
    ~WorkingDirectory();

private:
    QString m_previous;
};

// While it lives, this thread opens files as the account "nobody" would, so that a file's
// permissions hold for a test run as root too, whom they would not stop.
class AsAnotherAccount {
public:
    AsAnotherAccount();
    ~AsAnotherAccount();
    AsAnotherAccount(const AsAnotherAccount &) = delete;
    AsAnotherAccount &operator=(const AsAnotherAccount &) = delete;

private:
    bool m_changed = false;
};
