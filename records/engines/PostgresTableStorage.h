#pragma once

#include "records/engines/TableStorage.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// A table on a PostgreSQL server, through libpq on the connection the Qt driver opened: the whole
// table is read as the server's text (no QVariant per value), and every statement sends its values
// as parameters, apart from the SQL text.
class PostgresTableStorage : public TableStorage {
public:
    // `address` is the database as the user named it, for the messages.
    PostgresTableStorage(PGconn *connection, QString address, QString table);

    std::optional<QString> readOnlyAccount() override;
    std::vector<Schema::DeclaredColumn> declaredColumns() override;

protected:
    Schema::Engine engine() const override { return Schema::Engine::Server; }
    void beginReading() override;
    void endReading() override;
    void abortReading() override;
    std::vector<StoredColumn> readTable(const QString &select, const std::vector<Parameter> &parameters, const RowTaker &take,
                                        WorkProgress &progress, qint64 expectedRows) override;
    Outcome run(const QString &sql, const std::vector<Parameter> &parameters) override;
    Outcome write(const QString &sql, const std::vector<Parameter> &parameters) override;
    QString mark(int number) const override;
    QString holdsExactly(const QString &column, const QString &mark) const override;

private:
    // What a statement that ran gave back.
    static Outcome outcomeOf(const PGresult *result);

    PGconn *m_connection;
    QString m_address;
};
