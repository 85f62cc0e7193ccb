#pragma once

#include "records/engines/PackedRow.h"
#include "records/engines/Schema.h"
#include "records/WorkProgress.h"
#include "records/UserFacingError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// A column as the table declares it; size is the characters a text column holds (0: no limit).
struct StoredColumn {
    QString name;
    int size = 0;
};

// Where the register's journal of changes stood at a read, so that what other programs committed
// since can be read alone (TableStorage::readChanges): in a file the last entry, since a file's
// entries are numbered in the order they commit; on a server the read's snapshot, since a server
// numbers an entry when it is made, and transactions may commit out of that order.
struct FeedPosition {
    qint64 entry = 0;
    QByteArray snapshot;
};

// The whole table as read at once: its columns, the one that is its key, and every row.
struct StoredTable {
    std::vector<StoredColumn> columns;
    int keyColumn = -1;  // -1: no single integer key, so rows can be read but not written
    std::vector<PackedRow> rows;
    // Where the journal stood for this read; none when the journal cannot be followed.
    std::optional<FeedPosition> position;
};

// A record as the table holds it after another program's write; no row when it is gone.
struct ChangedRecord {
    qint64 key = 0;
    std::optional<PackedRow> row;
};

// What was committed after a position, as the journal tells it: the records it changed, read
// with the journal in one go, and the position they bring the reader to.
struct TableChanges {
    std::vector<StoredColumn> columns;
    std::vector<ChangedRecord> records;  // by key, each once
    FeedPosition position;
    // Not empty: why the journal cannot tell every change since (it is missing, or records a bulk
    // fill, a gap or a restore), so that only reading the whole table can.
    QString untrusted;
};

// Rows whose text in `column` begins with one of `starts`, each `length` characters long: a
// condition the database checks itself, so that only those rows are read. It may let more rows
// through than the reader wants, who chooses among them.
struct ColumnStart {
    QString column;
    int length = 0;
    QStringList starts;
};

// Takes the rows a read gives, one at a time, as the database gives them.
using RowTaker = std::function<void(PackedRow)>;

// A value given to one column in a write; no value is written as none.
struct ColumnValue {
    int column = 0;
    std::optional<QString> value;
};

// Where a table's rows are kept: read all at once, written one row at a time. Rows are found by
// their key only; a row is changed or removed only while the columns checked still hold the
// originals the caller read, so that another program's change is never overwritten unseen.
// Failures of the database are thrown as DatabaseError with its own words.
//
// The statements, their checks of the originals and what they give back are written here once;
// an engine runs them in its own dialect and reads the whole table its own fastest way.
class TableStorage {
public:
    virtual ~TableStorage() = default;

    // Every row, with where the journal stood for them (StoredTable::position). Tells `progress`
    // of the rows read against `expectedRows` as it goes; stopped there, it throws ActionWithdrawn.
    StoredTable readAll(WorkProgress &progress = WorkProgress::unwatched(), qint64 expectedRows = 0);
    // As readAll, but only the first `rows` rows in key order when the table has a single integer
    // key (all of them when it has not): a first screen at once, whatever the table's size.
    StoredTable readFirst(int rows);
    // The rows whose key comes after `key`, in key order, at most `rows` of them: the rest of a
    // table readFirst began, read in parts of its own, each a statement of its own.
    std::vector<PackedRow> readAfter(qint64 key, int rows);
    // How many rows have a key after `key`.
    qint64 countAfter(qint64 key);
    // As readAll, the rows that satisfy `where` alone.
    StoredTable readStarting(const ColumnStart &where);
    // The table's columns as a read gives them, in that order, and the key's place among them (-1:
    // no single integer key).
    const std::vector<StoredColumn> &columns();
    int keyColumn()
    {
        columns();
        return m_keyColumn;
    }
    // Every row, in readAll's order, handed to `take` as it is read and never held with the others,
    // so that a copy of a large register takes no more memory than a small one's.
    void readEach(const RowTaker &take);
    // What other programs committed after `since`, with the rows of the records concerned as they
    // are now. Reads a few rows for a few changes, whatever the table's size.
    TableChanges readChanges(const FeedPosition &since);
    // Writes a new row and returns it as stored, with the key the database gave it.
    PackedRow insert(const std::vector<ColumnValue> &values);
    // Writes the changes into the row with this key where each changed column still holds its
    // value in `original`, and returns the row as stored by that write; nullopt when no row matched.
    std::optional<PackedRow> update(qint64 key, const PackedRow &original, const std::vector<ColumnValue> &changes);
    // Removes the row with this key where every column still holds its value in `original`;
    // false when no row matched.
    bool remove(qint64 key, const PackedRow &original);
    // The row as the database now holds it; nullopt when there is none with this key.
    std::optional<PackedRow> readRow(qint64 key);
    // The table's columns as the database declares them, in the table's order; none when a file
    // has no such table (a server says so in the user's words).
    virtual std::vector<Schema::DeclaredColumn> declaredColumns() = 0;
    // The account's name when the database lets it only read the table (a server's role granted
    // no more than SELECT); nullopt when it may write, or the database has no accounts.
    virtual std::optional<QString> readOnlyAccount() { return std::nullopt; }

protected:
    explicit TableStorage(QString table) : m_table(std::move(table)) {}

    // A value sent apart from a statement's text: text as its UTF-8 bytes (kept as stored, valid
    // UTF-8 or not), or no value.
    using Parameter = std::optional<QByteArray>;
    // What a statement gave back: the number of its columns and its rows.
    struct Outcome {
        int columns = 0;
        std::vector<PackedRow> rows;
    };
    const QString &table() const { return m_table; }
    virtual Schema::Engine engine() const = 0;

    // A transaction of reads alone, in which every statement sees the register in one state; it
    // ends with endReading(), or with abortReading() after a failure.
    virtual void beginReading() = 0;
    virtual void endReading() = 0;
    virtual void abortReading() = 0;

    // The columns of what the statement `select` gives with these parameters, its rows handed to
    // `take`; the key is found apart, from declaredColumns().
    virtual std::vector<StoredColumn> readTable(const QString &select, const std::vector<Parameter> &parameters,
                                                const RowTaker &take, WorkProgress &progress, qint64 expectedRows) = 0;
    // Runs `sql`, whose parameters stand in it as mark(1), mark(2), …, with these values.
    virtual Outcome run(const QString &sql, const std::vector<Parameter> &parameters) = 0;
    // Runs a statement that changes the table, as run() does; an engine whose journal needs more
    // than the statement (the file's author) adds it in the same transaction.
    virtual Outcome write(const QString &sql, const std::vector<Parameter> &parameters) { return run(sql, parameters); }
    virtual QString mark(int number) const = 0;
    // The condition that `column` holds exactly the bytes of the parameter at `mark`, or no value
    // when it has none.
    virtual QString holdsExactly(const QString &column, const QString &mark) const = 0;

private:
    class Parameters;

    template <typename Work>
    auto reading(Work work);
    // readAll's statement, readFirst's or readStarting's, with its parameters: in key order, at
    // most `limit` rows (0: all), those that satisfy `where` when it is given.
    QString selectRows(const ColumnStart *where, int limit, Parameters &parameters) const;
    // The rows readAll, readFirst and readStarting read, with where the journal stood.
    StoredTable readRows(const ColumnStart *where, int limit, WorkProgress &progress, qint64 expectedRows);
    // Learns the table's columns and key, when no read has yet.
    void describe();
    // Where the journal now stands, inside a reading transaction; nullopt when it cannot be followed.
    std::optional<FeedPosition> feedPosition();
    // The rows of these keys, sorted and each once, as they are now; a key without a row is gone.
    std::vector<ChangedRecord> readRecords(const std::vector<qint64> &keys);

    QString column(int index) const;
    // The one row a statement gave back; nullopt when it gave none.
    std::optional<PackedRow> rowOf(Outcome outcome) const;

    QString m_table;
    std::vector<Schema::DeclaredColumn> m_declared;  // as the last read found them
    std::vector<StoredColumn> m_columns;  // as readAll found them
    int m_keyColumn = -1;
};
