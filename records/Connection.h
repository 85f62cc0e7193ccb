#pragma once

#include "records/FileInUse.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>

class TableStorage;
struct sqlite3;

// One connection to the database file. It opens an existing SQLite file only, never creates one,
// and checks at once that the file really is a database.
class Connection {
public:
    explicit Connection(QString connectionName);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // fileName is taken relative to the working directory. Throws DatabaseError.
    void open(const QString &fileName);
    void close();
    bool isOpen() const;

    // Where the rows of `table` are read and written, on this connection.
    std::unique_ptr<TableStorage> tableStorage(const QString &table) const;

    QSqlDatabase database() const;
    const QString &fileName() const { return m_fileName; }
    // The open database file's absolute path; empty when closed or not on a file.
    QString filePath() const;

private:
    sqlite3 *handle() const;  // for the bulk read, which bypasses QVariant

    QString m_connectionName;
    QString m_fileName;
    FileInUse m_inUse;  // tells a restore that this program has the file open
};

// The provider's own words for a failed statement.
QString providerMessage(const class QSqlError &error);
