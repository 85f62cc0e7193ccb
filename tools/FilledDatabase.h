#pragma once

#include "records/StudentRecord.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// One student ready to be written: its key (none: the database assigns one) and the values of the
// fields after "Код", in table order.
struct StudentRow {
    std::optional<qint64> key;
    std::array<std::optional<QString>, StudentRecord::fields.size() - 1> values;
};

// Makes a new database at `target` (a file, or the table in a server's database) as
// `anketa-db create` does and writes `rows` into it in one transaction. On failure leaves nothing
// behind and throws DatabaseError.
void createFilledDatabase(const QString &target, const std::vector<StudentRow> &rows);

// Writes `rows` into the student table that `target` already holds, which must be empty, in one
// transaction. On failure leaves the table as it was and throws DatabaseError.
void fillEmptyDatabase(const QString &target, const std::vector<StudentRow> &rows);

// True when `target` holds the student table (a file that exists, or a server's table).
bool hasStudentTable(const QString &target);
