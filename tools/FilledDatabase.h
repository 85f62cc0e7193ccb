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

// Makes a new database at `path` as `anketa-db create` does and writes `rows` into it in one
// transaction. On failure removes the file and throws DatabaseError.
void createFilledDatabase(const QString &path, const std::vector<StudentRow> &rows);
