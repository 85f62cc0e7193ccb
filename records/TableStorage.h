#pragma once

#include "records/PackedRow.h"
#include "records/UserFacingError.h"

#include <QString>

#include <optional>
#include <vector>

// A column as the table declares it; size is the characters a text column holds (0: no limit).
struct StoredColumn {
    QString name;
    int size = 0;
};

// The whole table as read at once: its columns, the one that is its key, and every row.
struct StoredTable {
    std::vector<StoredColumn> columns;
    int keyColumn = -1;  // -1: no single integer key, so rows can be read but not written
    std::vector<PackedRow> rows;
};

// A value given to one column in a write; no value is written as none.
struct ColumnValue {
    int column = 0;
    std::optional<QString> value;
};

// Where a table's rows are kept: read all at once, written one row at a time. Rows are found by
// their key only; a row is changed or removed only while the columns checked still hold the
// originals the caller read, so that another program's change is never overwritten unseen.
// Failures of the database are thrown as DatabaseError with its own words.
class TableStorage {
public:
    virtual ~TableStorage() = default;

    virtual StoredTable readAll() = 0;
    // Writes a new row and returns it as stored, with the key the database gave it.
    virtual PackedRow insert(const std::vector<ColumnValue> &values) = 0;
    // Writes the changes into the row with this key where each changed column still holds its
    // value in `original`; false when no row matched.
    virtual bool update(qint64 key, const PackedRow &original, const std::vector<ColumnValue> &changes) = 0;
    // Removes the row with this key where every column still holds its value in `original`;
    // false when no row matched.
    virtual bool remove(qint64 key, const PackedRow &original) = 0;
    // The row as the database now holds it; nullopt when there is none with this key.
    virtual std::optional<PackedRow> readRow(qint64 key) = 0;
};

// What every engine says when the database does not do as asked, in the same words.
namespace StorageFailure {
// The database skipped a new row without an error (a trigger, a conflict clause, a rule).
DatabaseError rowNotAdded();
// The table's columns are not those it had when it was read.
DatabaseError columnsChanged(const QString &table);
}  // namespace StorageFailure
