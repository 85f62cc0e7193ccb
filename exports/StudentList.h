#pragma once

#include "records/dataset/ListedRows.h"

#include <QString>

#include <optional>
#include <vector>

// The students of a data set as a list to hand out: its listed rows in their order, and as columns
// every field but the key, headed with the fields' captions (ArchiveColumns), the archive's day as
// the user reads it. Reads the data set's own rows; the current record does not move.
class StudentList {
public:
    explicit StudentList(const ListedRows &rows);

    int columnCount() const { return int(m_fields.size()); }
    const QString &heading(int column) const { return m_headings[std::size_t(column)]; }
    int rowCount() const;
    std::optional<QString> value(int row, int column) const;

    // For each column, a width in widths of the digit "0" that its longest line (the heading's
    // included) fits in; but a long address does not make a column wider than a screen.
    std::vector<double> columnWidths() const;

private:
    ListedRows m_rows;
    std::vector<int> m_fields;  // the data set's field of each column
    std::vector<QString> m_headings;
    int m_dateColumn = -1;  // the archive's day, shown as ДД.ММ.ГГГГ
};
