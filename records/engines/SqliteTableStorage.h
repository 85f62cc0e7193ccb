#pragma once

#include "records/engines/TableStorage.h"

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A table of an SQLite file, through SQLite's own interface: values are read as the bytes they are
// stored as (no QVariant, no UTF-16 copy per value), and every statement binds its values.
class SqliteTableStorage : public TableStorage {
public:
    // `fileName` is the file as the user named it, for the messages.
    SqliteTableStorage(sqlite3 *handle, QString fileName, QString table);

    std::vector<Schema::DeclaredColumn> declaredColumns() override;

protected:
    Schema::Engine engine() const override { return Schema::Engine::File; }
    // A savepoint, which also works inside a transaction a caller began.
    void beginReading() override;
    void endReading() override;
    void abortReading() override;
    std::vector<StoredColumn> readTable(const QString &select, const std::vector<Parameter> &parameters, const RowTaker &take,
                                        WorkProgress &progress, qint64 expectedRows) override;
    Outcome run(const QString &sql, const std::vector<Parameter> &parameters) override;
    // In a file with a journal, the statement in a transaction that names this program's account
    // as the author of its entry.
    Outcome write(const QString &sql, const std::vector<Parameter> &parameters) override;
    QString mark(int number) const override;
    QString holdsExactly(const QString &column, const QString &mark) const override;

private:
    using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

    Statement prepare(const QString &sql, const std::vector<Parameter> &parameters) const;
    // Steps the statement to its end, which is where a change is committed, handing each row to
    // `take` and telling `progress` of the rows against `expectedRows`.
    void rowsOf(sqlite3_stmt *statement, const RowTaker &take, WorkProgress &progress, qint64 expectedRows) const;
    // The failure SQLite has just reported, in the words the user reads.
    DatabaseError failure() const;

    sqlite3 *m_handle;
    QString m_fileName;
    bool m_journalled = false;  // as readTable found the file
};
