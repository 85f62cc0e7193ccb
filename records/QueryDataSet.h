#pragma once

#include <QSqlQuery>
#include <QString>

class Connection;

// A query whose text the caller sets and which runs when it opens. Once open it keeps its records,
// readable again from the first, until it is closed or given another text.
class QueryDataSet {
public:
    explicit QueryDataSet(QString name);
    QueryDataSet(const QueryDataSet &) = delete;
    QueryDataSet &operator=(const QueryDataSet &) = delete;

    const QString &name() const { return m_name; }
    // Closes the query: it belongs to the connection it ran on.
    void setConnection(Connection *connection);

    const QString &sql() const { return m_sql; }
    // Closes the query first.
    void setSql(const QString &text);

    // Throws DataSetError without a connection, DatabaseError with the provider's message when the
    // statement fails; the query then stays closed.
    void open();
    void close();
    bool isActive() const { return m_query.isActive(); }

    // The open query's records; scrollable.
    QSqlQuery &query() { return m_query; }

private:
    QString m_name;
    Connection *m_connection = nullptr;
    QString m_sql;
    QSqlQuery m_query;
};
