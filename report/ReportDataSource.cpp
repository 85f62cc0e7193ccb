#include "report/ReportDataSource.h"

#include "records/Connection.h"
#include "records/QueryDataSet.h"
#include "records/UserFacingError.h"
#include "report/ReportError.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

namespace {

QStringList columnNames(const QSqlQuery &query)
{
    QStringList names;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    return names;
}

void rewindQuery(QSqlQuery &query)
{
    if (query.at() == QSql::BeforeFirstRow)
        return;
    if (!query.isForwardOnly()) {
        query.seek(QSql::BeforeFirstRow);
        return;
    }
    if (!query.exec())
        throw DatabaseError(providerMessage(query.lastError()));
}

bool nextRecord(QSqlQuery &query, int columns, FieldValues &values)
{
    if (!query.next()) {
        // next() also returns false when reading fails; that must not pass for the end.
        if (query.lastError().isValid())
            throw DatabaseError(providerMessage(query.lastError()));
        return false;
    }
    values.resize(columns);
    for (int i = 0; i < columns; ++i) {
        const QVariant value = query.value(i);
        values[i] = value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
    }
    return true;
}

}  // namespace

QueryDataSource::QueryDataSource(QSqlQuery query, QString name) : m_query(std::move(query)), m_name(std::move(name))
{
    if (!m_query.isActive() || !m_query.isSelect())
        throw ReportError(QStringLiteral("Набор данных «%1»: запрос не выполнен").arg(m_name));
    m_fieldNames = columnNames(m_query);
}

void QueryDataSource::rewind()
{
    rewindQuery(m_query);
}

bool QueryDataSource::next(FieldValues &values)
{
    return nextRecord(m_query, int(m_fieldNames.size()), values);
}

QueryDataSetSource::QueryDataSetSource(QString name) : m_name(std::move(name)) {}

QSqlQuery &QueryDataSetSource::openQuery() const
{
    if (!m_dataSet || !m_dataSet->isActive())
        throw ReportError(QStringLiteral("Набор данных «%1»: запрос не открыт").arg(m_name));
    return m_dataSet->query();
}

QStringList QueryDataSetSource::fieldNames() const
{
    return m_dataSet && m_dataSet->isActive() ? columnNames(m_dataSet->query()) : QStringList();
}

void QueryDataSetSource::rewind()
{
    rewindQuery(openQuery());
}

bool QueryDataSetSource::next(FieldValues &values)
{
    QSqlQuery &query = openQuery();
    return nextRecord(query, query.record().count(), values);
}
