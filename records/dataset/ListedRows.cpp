/*
 * Reads either the data set's view or chosen table places, turning a list row into its place
 * first.
 */
#include "records/dataset/ListedRows.h"

#include "records/dataset/TableDataSet.h"

int ListedRows::count() const
{
    return m_places ? int(m_places->size()) : m_table.recordCount();
}

std::optional<QString> ListedRows::value(int row, int field) const
{
    return m_places ? m_table.tableValue((*m_places)[std::size_t(row)], field) : m_table.value(row, field);
}
