/*
 * Matches file names to formats and runs the export in steps that each depend on the last. The
 * temporary file is created first, the writer chosen by the format fills it by its path, and
 * commit() is reached only if the writer gave no reason. A reason from any step becomes an
 * ExportError naming the target, and the uncommitted OutputFile removes its temporary file as the
 * exception leaves write().
 */
#include "exports/ListExport.h"

#include "exports/ListWriters.h"
#include "exports/OutputFile.h"
#include "exports/StudentList.h"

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
    // Only what follows the last dot counts: "group.1.ODS" gives "ODS" and matches, while a name
    // without a dot gives an empty suffix and no format.
    const QString suffix = QFileInfo(path).suffix();
    for (Format format : formats) {
        if (suffix.compare(extension(format), Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

void write(const TableDataSet &table, const QString &path, Format format)
{
    const auto failed = [&](const QString &reason) {
        return ExportError(QStringLiteral("Не удаётся записать «%1»: %2").arg(path, reason));
    };
    OutputFile file(path);
    if (const QString reason = file.create(); !reason.isEmpty())
        throw failed(reason);
    const StudentList list(table);
    QString reason;
    switch (format) {
    case Format::Xlsx:
        reason = ListWriters::writeXlsx(list, file.path());
        break;
    case Format::Ods:
        reason = ListWriters::writeOds(list, file.path());
        break;
    case Format::Csv:
        reason = ListWriters::writeCsv(list, file.path());
        break;
    }
    if (reason.isEmpty())
        reason = file.commit();
    if (!reason.isEmpty())
        throw failed(reason);
}

}  // namespace ListExport
