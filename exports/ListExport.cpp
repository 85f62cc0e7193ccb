#include "exports/ListExport.h"

#include "exports/ListWriters.h"
#include "exports/StudentList.h"

#include "records/files/OutputFile.h"

#include <QFileInfo>

#include <array>

namespace ListExport {

namespace {

constexpr std::array<Format, 3> formats{Format::Xlsx, Format::Ods, Format::Csv};

}  // namespace

QString extension(Format format)
{
    switch (format) {
    case Format::Xlsx:
        return QStringLiteral("xlsx");
    case Format::Ods:
        return QStringLiteral("ods");
    case Format::Csv:
        break;
    }
    return QStringLiteral("csv");
}

std::optional<Format> formatOfFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (Format format : formats) {
        if (suffix.compare(extension(format), Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

void write(const TableDataSet &table, const QString &path, Format format)
{
    try {
        OutputFile file(path);
        const StudentList list(table);
        QString reason;
        switch (format) {
        case Format::Xlsx:
            reason = ListWriters::writeXlsx(list, file.stagingPath());
            break;
        case Format::Ods:
            reason = ListWriters::writeOds(list, file.stagingPath());
            break;
        case Format::Csv:
            reason = ListWriters::writeCsv(list, file.device());
            break;
        }
        if (!reason.isEmpty())
            throw ExportError(QStringLiteral("Не удаётся записать «%1»: %2").arg(path, reason));
        file.commit();
    } catch (const DatabaseError &e) {
        throw ExportError(e.message());
    }
}

}  // namespace ListExport
