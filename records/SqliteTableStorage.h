#pragma once

#include "records/TableStorage.h"

#include <QSqlDatabase>

struct sqlite3;

// A table of an SQLite file. The whole table is read through SQLite's own interface, values as the
// bytes they are stored as (no QVariant, no UTF-16 copy per value); writes bind every value.
class SqliteTableStorage : public TableStorage {
public:
    SqliteTableStorage(QSqlDatabase database, sqlite3 *handle, QString table);

    StoredTable readAll() override;
    PackedRow insert(const std::vector<ColumnValue> &values) override;
    bool update(qint64 key, const PackedRow &original, const std::vector<ColumnValue> &changes) override;
    bool remove(qint64 key, const PackedRow &original) override;
    std::optional<PackedRow> readRow(qint64 key) override;

private:
    QString column(int index) const;
    QString keyColumn() const;

    QSqlDatabase m_database;
    sqlite3 *m_handle;
    QString m_table;
    std::vector<StoredColumn> m_columns;  // as readAll found them
    int m_keyColumn = -1;
};
