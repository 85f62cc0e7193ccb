#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Connection;
class QSqlQuery;

// A record's values as read: text, or no value at all.
using FieldValues = QList<std::optional<QString>>;

// A query whose text the caller sets and which runs when it opens. Once open it keeps its records,
// readable again from the first, until it is closed or given another text.
class QueryDataSet {
public:
    explicit QueryDataSet(QString name);
    ~QueryDataSet();
    QueryDataSet(const QueryDataSet &) = delete;
    QueryDataSet &operator=(const QueryDataSet &) = delete;

    const QString &name() const { return m_name; }
    // Closes the query: it belongs to the connection it ran on.
    void setConnection(Connection *connection);

    const QString &sql() const { return m_sql; }
    // Closes the query first.
    void setSql(const QString &text);
    // For a result read once from the start, however large: nothing is cached, and reading it
    // again runs the statement again. From the next open on.
    void setForwardOnly(bool forwardOnly) { m_forwardOnly = forwardOnly; }

    // Throws DataSetError without a connection, DatabaseError with the provider's message when the
    // statement fails; the query then stays closed.
    void open();
    void close();
    bool isActive() const;

    // The open query's columns; empty while closed.
    QStringList fieldNames() const;
    // Back to before the first record. Throws DatabaseError.
    void rewind();
    // The next record's values in fieldNames() order; false when none is left. Throws DatabaseError
    // when reading fails, so that a failure never passes for the end.
    bool next(FieldValues &values);

private:
    // Runs the text on `query`; throws DatabaseError.
    void execute(QSqlQuery &query) const;

    QString m_name;
    Connection *m_connection = nullptr;
    QString m_sql;
    bool m_forwardOnly = false;
    std::unique_ptr<QSqlQuery> m_query;  // null while closed
    int m_columns = 0;
};
