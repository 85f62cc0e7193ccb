#include "report/ReportDataSource.h"

#include "records/Connection.h"
#include "records/StoreError.h"
#include "report/ReportError.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

QueryDataSource::QueryDataSource(QSqlQuery query, QString name) : m_query(std::move(query)), m_name(std::move(name))
{
    if (!m_query.isActive() || !m_query.isSelect())
        throw ReportError(QStringLiteral("Набор данных «%1»: запрос не выполнен").arg(m_name));
    const QSqlRecord record = m_query.record();
    for (int i = 0; i < record.count(); ++i)
        m_fieldNames.append(record.fieldName(i));
}

void QueryDataSource::rewind()
{
    if (m_query.at() == QSql::BeforeFirstRow)
        return;
    if (!m_query.isForwardOnly()) {
        m_query.seek(QSql::BeforeFirstRow);
        return;
    }
    if (!m_query.exec())
        throw DatabaseError(providerMessage(m_query.lastError()));
}

bool QueryDataSource::next(FieldValues &values)
{
    if (!m_query.next()) {
        // next() also returns false when reading fails; that must not pass for the end.
        if (m_query.lastError().isValid())
            throw DatabaseError(providerMessage(m_query.lastError()));
        return false;
    }
    values.resize(m_fieldNames.size());
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        const QVariant value = m_query.value(i);
        values[i] = value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
    }
    return true;
}
