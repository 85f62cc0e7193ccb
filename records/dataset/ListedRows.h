#pragma once

#include <QString>

#include <optional>
#include <vector>

class TableDataSet;

// The records a list hands out (an export, a printed list): a data set's view in its order, or
// chosen records of its table in an order of their own, as a window over them shows them.
class ListedRows {
public:
    // The view, as the list window shows it.
    ListedRows(const TableDataSet &table) : m_table(table) {}
    // The records at these places of the table (TableDataSet::tableValue), in this order.
    ListedRows(const TableDataSet &table, std::vector<int> places) : m_table(table), m_places(std::move(places)) {}

    const TableDataSet &table() const { return m_table; }
    int count() const;
    std::optional<QString> value(int row, int field) const;

private:
    const TableDataSet &m_table;
    std::optional<std::vector<int>> m_places;  // none: the view
};
