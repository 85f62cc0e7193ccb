/*
 * Runs a query on open() and holds its result until close(), which setConnection, setSql and open
 * itself call first.
 */
#include "records/QueryDataSet.h"

#include "records/Connection.h"
#include "records/UserFacingError.h"

#include <QSqlError>

QueryDataSet::QueryDataSet(QString name) : m_name(std::move(name)) {}

void QueryDataSet::setConnection(Connection *connection)
{
    close();
    m_connection = connection;
}

void QueryDataSet::setSql(const QString &text)
{
    close();
    m_sql = text;
}

void QueryDataSet::open()
{
    close();
    if (!m_connection || !m_connection->isOpen())
        throw DataSetError(m_name + QStringLiteral(": Missing Connection or ConnectionString"));
    // Run in a local query and kept only on success, so a failed statement leaves the data set
    // closed.
    QSqlQuery query(m_connection->database());
    if (!query.exec(m_sql))
        throw DatabaseError(providerMessage(query.lastError()));
    m_query = std::move(query);
}

void QueryDataSet::close()
{
    m_query = QSqlQuery();
}
