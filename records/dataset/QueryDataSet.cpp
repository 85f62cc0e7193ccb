/*
 * Runs a caller's SQL text on a borrowed connection and hands out its records one by one as
 * optional texts. Opening runs the statement and keeps the query object only on success; next()
 * then advances through it and rewind() brings it back to the start. Changing the text or the
 * connection closes the query, so open() must follow.
 */
#include "records/dataset/QueryDataSet.h"

#include "records/engines/Connection.h"
#include "records/engines/ServerSession.h"
#include "records/UserFacingError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

QueryDataSet::QueryDataSet(QString name) : m_name(std::move(name)) {}

QueryDataSet::~QueryDataSet() = default;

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
    // A server's session lost since is no closed connection: the statement opens it again.
    if (!m_connection || (!m_connection->isOpen() && !m_connection->serverHandle()))
        throw DataSetError(m_name + QStringLiteral(": Missing Connection or ConnectionString"));
    // Held in a local until the statement has run: if execute() throws, m_query stays null and the
    // data set stays closed.
    auto query = std::make_unique<QSqlQuery>(m_connection->database());
    // Qt needs this set before the statement runs.
    query->setForwardOnly(m_forwardOnly);
    execute(*query);
    m_columns = query->record().count();
    m_query = std::move(query);
}

void QueryDataSet::execute(QSqlQuery &query) const
{
    // The store's statements share a server's session and open it again once the server ended it;
    // this one may come first after a restart.
    if (PGconn *server = m_connection->serverHandle())
        ServerSession::resumeIfEnded(server);
    executeQuery(query, m_sql);
}

void QueryDataSet::close()
{
    m_query.reset();
}

bool QueryDataSet::isActive() const
{
    return m_query && m_query->isActive();
}

QStringList QueryDataSet::fieldNames() const
{
    QStringList names;
    if (!isActive())
        return names;
    const QSqlRecord record = m_query->record();
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    return names;
}

// A query still before its first record needs nothing done. A forward-only one cannot seek back,
// so its statement runs again and may bring other records.
void QueryDataSet::rewind()
{
    if (!isActive() || m_query->at() == QSql::BeforeFirstRow)
        return;
    if (!m_query->isForwardOnly())
        m_query->seek(QSql::BeforeFirstRow);
    else
        execute(*m_query);
}

bool QueryDataSet::next(FieldValues &values)
{
    if (!isActive())
        return false;
    if (!m_query->next()) {
        // next() also returns false when reading fails.
        if (m_query->lastError().isValid())
            throw DatabaseError(failureOf(*m_query));
        return false;
    }
    values.resize(m_columns);
    for (int i = 0; i < m_columns; ++i) {
        const QVariant value = m_query->value(i);
        // A database NULL becomes an optional without a value; everything else is turned into
        // text.
        values[i] = value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
    }
    return true;
}
