/*
 * Builds, without throwing them, the errors for a skipped insert and for columns that changed
 * after opening.
 */
#include "records/TableStorage.h"

namespace StorageFailure {

DatabaseError rowNotAdded()
{
    return DatabaseError(QStringLiteral("База данных не добавила запись; она остаётся несохранённой."));
}

DatabaseError columnsChanged(const QString &table)
{
    return DatabaseError(QStringLiteral("Столбцы таблицы «%1» изменились после её открытия").arg(table));
}

}  // namespace StorageFailure
