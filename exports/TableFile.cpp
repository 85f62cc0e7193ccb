/*
 * Takes the format from the file's name, reads the bytes and passes them to that format's reader.
 * The overload by path ends in the one by bytes, so the size check and the choice of reader are in
 * one place.
 */
#include "exports/TableFile.h"

#include "exports/TableReaders.h"

#include <QFile>

namespace TableFile {

SheetTable read(const QByteArray &bytes, ListExport::Format format, int sheet)
{
    if (bytes.size() > SheetLimits::fileBytes)
        throw SheetError(QStringLiteral("Файл больше %1 МБ: такую таблицу программа не загружает")
                             .arg(QString::number(SheetLimits::fileBytes >> 20)));
    switch (format) {
    case ListExport::Format::Xlsx:
        return TableReaders::readXlsx(bytes, sheet);
    case ListExport::Format::Ods:
        return TableReaders::readOds(bytes, sheet);
    case ListExport::Format::Csv:
        // CSV is read after the switch, so the function returns a table whatever the value;
        // `sheet` plays no part there.
        break;
    }
    return TableReaders::readCsv(bytes);
}

SheetTable read(const QString &path, int sheet)
{
    const std::optional<ListExport::Format> format = ListExport::formatOfFile(path);
    if (!format)
        throw SheetError(QStringLiteral("Формат файла «%1» не известен: имя должно оканчиваться на .xlsx, .ods или .csv").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SheetError(QStringLiteral("Не удаётся открыть «%1»: %2").arg(path, file.errorString()));
    // One byte past the limit is enough to refuse, however large the file.
    const QByteArray bytes = file.read(SheetLimits::fileBytes + 1);
    // The readers see only bytes, so the path is put in front of their reason here; exceptions of
    // other types pass through unchanged.
    try {
        return read(bytes, *format, sheet);
    } catch (const SheetError &e) {
        throw SheetError(QStringLiteral("Таблица «%1» не загружена: %2").arg(path, e.message()));
    }
}

}  // namespace TableFile
