/*
 * Gives the archive's own two columns their captions and its day a readable form, and passes every
 * other field's caption on to StudentRecord.
 */
#include "records/yearend/ArchiveColumns.h"

#include "records/engines/ArchiveSchema.h"
#include "records/StudentRecord.h"

#include <QDate>

namespace ArchiveColumns {

QString captionOf(const QString &field)
{
    if (field == ArchiveSchema::dateField)
        return QStringLiteral("Дата перевода в архив");
    if (field == ArchiveSchema::reasonField)
        return QStringLiteral("Причина перевода в архив");
    return StudentRecord::captionOf(field);
}

bool isDate(const QString &field)
{
    return field == ArchiveSchema::dateField;
}

// "2025-06-30" becomes "30.06.2025"; "2025-02-30" is no valid date and comes back unchanged, as
// does a missing value.
std::optional<QString> shownDate(const std::optional<QString> &stored)
{
    if (!stored)
        return stored;
    const QDate date = QDate::fromString(*stored, Qt::ISODate);
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : *stored;
}

}  // namespace ArchiveColumns
