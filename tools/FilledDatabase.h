#pragma once

#include "records/StudentRecord.h"
#include "records/engines/TableStorage.h"

#include <QString>

class Connection;
class NewRegister;

#include <array>
#include <functional>
#include <optional>
#include <vector>

// One student ready to be written: its key (none: the database assigns one) and the values of the
// fields after "Код", in table order.
struct StudentRow {
    std::optional<qint64> key;
    std::array<std::optional<QString>, StudentRecord::fields.size() - 1> values;
};

using WriteStudentRow = std::function<void(const StudentRow &)>;
// Hands every row to the writer in turn, each made as it goes, so that a large register is never
// held in memory whole; asked again, it hands out the same rows.
using StudentRows = std::function<void(const WriteStudentRow &)>;
// The rows of `rows`, which must outlive what it gives.
StudentRows rowsOf(const std::vector<StudentRow> &rows);

// Makes a new database at `target` (a file, or the table in a server's database) as
// `anketa-db create` does and writes `rows` into it in one transaction, which its journal records
// as one entry saying they came from `source`. On failure leaves nothing behind and throws
// DatabaseError. A server is handed the rows twice, three times when some have no key: their sizes
// are checked before any is written, then those with a key go, then those without. New records then
// get keys above the rows' and above `usedKeys`.
void createFilledDatabase(const QString &target, const StudentRows &rows, const QString &source, qint64 usedKeys = 0);
void createFilledDatabase(const QString &target, const std::vector<StudentRow> &rows, const QString &source);
// The same into the new register file `made`, which takes no name here.
void fillNewRegister(NewRegister &made, const StudentRows &rows, const QString &source, qint64 usedKeys = 0);

// Writes `rows` into the student table that `target` already holds, which must be empty, in one
// transaction and one journal entry, as above. On failure leaves the table as it was and throws
// DatabaseError.
void fillEmptyDatabase(const QString &target, const StudentRows &rows, const QString &source, qint64 usedKeys = 0);

// Another register's table as its storage reads it: the columns by name, the key's place among
// them, and its rows, each with its key, handed out one at a time as they are read.
struct StoredRowStream {
    std::vector<StoredColumn> columns;
    int keyColumn = -1;
    std::function<void(const RowTaker &)> rows;
};

// Writes the rows of `table` into the student table of the server `target` through its COPY, the
// table made first when `createTable`, otherwise found empty: one transaction and one journal
// entry, as above. On failure leaves the server as it was and throws DatabaseError.
void copyTableToServer(const QString &target, const StoredRowStream &table, const QString &source, qint64 usedKeys,
                       bool createTable);

// The highest key the register on `connection` has given out (a deleted student's among them), as
// its engine keeps it: SQLite's sqlite_sequence, the server's key sequence; 0 when it has given none.
// What a copy of that register passes as `usedKeys` above.
qint64 highestKeyGiven(const Connection &connection);

// True when `target` holds the student table (a file that exists, or a server's table).
bool hasStudentTable(const QString &target);
