#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A table whose every value is text or no value, as read from another program's database.
struct TextTable {
    using Row = QList<std::optional<QString>>;

    QStringList columns;
    QList<Row> rows;  // each holds one value per column, in column order
    // Columns of binary data (pictures, OLE objects) that have no text form; they are in neither
    // `columns` nor `rows`.
    QStringList binaryColumns;
};
