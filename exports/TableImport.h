#pragma once

#include "exports/SheetTable.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

class Connection;
class TableDataSet;

// New students taken in from a sheet: its columns matched to the register's fields by heading,
// each row checked and told apart as new or a probable duplicate (StudentIdentity), and written
// all at once, each student an entry of the journal naming the file and the row.
namespace TableImport {

// The field (its index in StudentRecord::fields) that a heading names by the field's caption or
// its own name, without regard to case, "ё" read as "е", surrounding spaces ignored; -1 for none.
int fieldOfHeading(const QString &heading);

// What is done with a probable duplicate: left out, added anyway, or its empty fields filled.
enum class Duplicates { Skip, Add, Fill };

struct Refusal {
    int row;         // as the sheet numbers it, from 1
    QString column;  // the column's heading
    QString reason;
};

using FieldValues = std::array<std::optional<QString>, 44>;  // by field index; the key's stays empty

struct Row {
    int row = 0;  // as the sheet numbers it
    FieldValues values;
    std::optional<int> registerPlace;  // the first register record it probably is
    int earlierRow = 0;                // the earlier row of the file it probably is; 0 for none
    bool refused = false;
};

// What a sheet would bring, checked against the register before anything is written.
class Plan {
public:
    // The sheet's first row that holds anything is its heading; `columnFields` gives each
    // column's field (-1: not taken in), as matchedColumns() or the clerk set them. Rows of no
    // value in any taken column are passed over. `group` goes into rows without a group.
    Plan(const SheetTable &sheet, const std::vector<int> &columnFields, const TableDataSet &students, const QString &group);

    // The sheet's first row that holds anything (from 0), its heading; -1 when the sheet holds nothing.
    static int headingRow(const SheetTable &sheet);
    // The heading row's headings and the field each names; empty when the sheet holds nothing.
    static std::vector<QString> headings(const SheetTable &sheet);
    static std::vector<int> matchedColumns(const SheetTable &sheet);

    const std::vector<Row> &rows() const { return m_rows; }
    const std::vector<Refusal> &refusals() const { return m_refusals; }
    int newCount() const;
    int registerDuplicateCount() const;
    int fileDuplicateCount() const;

private:
    std::vector<Row> m_rows;
    std::vector<Refusal> m_refusals;
};

struct Written {
    int added = 0;
    int filled = 0;
    int skipped = 0;  // duplicates left out, refused rows left out, and duplicates with nothing to fill
    std::vector<qint64> addedKeys;
};

// Writes the plan in one transaction on `connection`, whose register `students` was read for it.
// Refused rows are left out when `leaveOutRefused`; else any refusal writes nothing and throws
// DatabaseError. A record changed by another program since it was read throws too, and nothing is
// written. `source` names the file in each journal entry: «из таблицы «source», строка N».
Written write(const Connection &connection, const TableDataSet &students, const Plan &plan, Duplicates duplicates,
              bool leaveOutRefused, const QString &source);

}  // namespace TableImport
