/*
 * Feeds a report with records from a query, a table's view or a single given record, pulled one at
 * a time: rewind, then next until it returns false. The query source passes both calls on to its
 * data set and keeps no position, while the other two count for themselves. Those two append
 * values in the order their fieldNames() lists the names, on which a reader that finds columns by
 * index depends.
 */
#include "report/ReportDataSource.h"

#include "records/dataset/TableDataSet.h"
#include "report/ReportError.h"

QueryDataSetSource::QueryDataSetSource(QString name, QueryDataSet *dataSet)
    : m_name(std::move(name)), m_dataSet(dataSet)
{
}

QueryDataSet &QueryDataSetSource::openDataSet() const
{
    if (!m_dataSet || !m_dataSet->isActive())
        throw ReportError(QStringLiteral("Набор данных «%1»: запрос не открыт").arg(m_name));
    return *m_dataSet;
}

QStringList QueryDataSetSource::fieldNames() const
{
    // Without a data set the list is empty, where openDataSet throws.
    return m_dataSet ? m_dataSet->fieldNames() : QStringList();
}

void QueryDataSetSource::rewind()
{
    openDataSet().rewind();
}

bool QueryDataSetSource::next(FieldValues &values)
{
    return openDataSet().next(values);
}

TableViewSource::TableViewSource(QString name, const TableDataSet &table) : m_name(std::move(name)), m_table(table)
{
}

QStringList TableViewSource::fieldNames() const
{
    QStringList names;
    for (int field = 0; field < m_table.fieldCount(); ++field)
        names << m_table.fieldName(field);
    return names;
}

bool TableViewSource::next(FieldValues &values)
{
    // Counted anew on each call; a table without records ends at once and leaves `values`
    // untouched.
    if (m_row >= m_table.recordCount())
        return false;
    values.clear();
    for (int field = 0; field < m_table.fieldCount(); ++field)
        values.append(m_table.value(m_row, field));
    ++m_row;
    return true;
}

RecordSource::RecordSource(QString name, Fields fields) : m_name(std::move(name)), m_fields(std::move(fields))
{
}

QStringList RecordSource::fieldNames() const
{
    QStringList names;
    for (const auto &field : m_fields)
        names << field.first;
    return names;
}

bool RecordSource::next(FieldValues &values)
{
    if (m_read)
        return false;
    values.clear();
    for (const auto &field : m_fields)
        values.append(field.second);
    m_read = true;
    return true;
}
