#include "report/ReportDataSource.h"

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
