#pragma once

#include "records/TableStorage.h"

typedef struct pg_conn PGconn;

// A table on a PostgreSQL server, through libpq on the connection the Qt driver opened: the whole
// table is read as the server's text (no QVariant per value), and every statement sends its values
// as parameters, apart from the SQL text.
class PostgresTableStorage : public TableStorage {
public:
    PostgresTableStorage(PGconn *connection, QString table);

    StoredTable readAll() override;
    PackedRow insert(const std::vector<ColumnValue> &values) override;
    bool update(qint64 key, const PackedRow &original, const std::vector<ColumnValue> &changes) override;
    bool remove(qint64 key, const PackedRow &original) override;
    std::optional<PackedRow> readRow(qint64 key) override;

private:
    QString column(int index) const;
    int findKeyColumn(const std::vector<StoredColumn> &columns);

    PGconn *m_connection;
    QString m_table;
    std::vector<StoredColumn> m_columns;  // as readAll found them
    int m_keyColumn = -1;
};
