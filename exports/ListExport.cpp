/*
 * Turns a file name into a format and writes the listed rows in it. The chosen writer fills a
 * staging file, which is committed only once no failure is reported, and failures reach the caller
 * as ExportError.
 */
#include "exports/ListExport.h"

#include "exports/ListWriters.h"
#include "exports/StudentList.h"

#include "records/WorkProgress.h"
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
    // Only what follows the last dot counts: "a.csv.ODS" gives Ods, and a name without a dot
    // matches nothing.
    const QString suffix = QFileInfo(path).suffix();
    for (Format format : formats) {
        if (suffix.compare(extension(format), Qt::CaseInsensitive) == 0)
            return format;
    }
    return std::nullopt;
}

int write(const ListedRows &rows, const QString &path, Format format, WorkProgress &progress)
{
    try {
        OutputFile file(path);
        const StudentList list(rows);
        ListWriters::Written written;
        switch (format) {
        case Format::Xlsx:
            written = ListWriters::writeXlsx(list, file.stagingPath(), progress);
            break;
        case Format::Ods:
            // writeOds opens with ZIP_EXCL, so it fails if a file already exists at the staging
            // path.
            written = ListWriters::writeOds(list, file.stagingPath(), progress);
            break;
        case Format::Csv:
            written = ListWriters::writeCsv(list, file.device(), progress);
            break;
        }
        // Must come before commit(), or a partly written list would be committed.
        if (!written.failure.isEmpty())
            throw ExportError(QStringLiteral("Не удаётся записать «%1»: %2").arg(path, written.failure));
        file.commit();
        // Stays 0 for CSV, whose writer replaces nothing.
        return written.replacedValues;
    } catch (const DatabaseError &e) {
        throw ExportError(e.message());
    }
}

QString replacementNote(int replacedValues)
{
    if (replacedValues == 0)
        return {};
    // Counts values, not characters: one cell with five replaced characters adds 1.
    return QStringLiteral("; знаки, которых не может быть в таблице, заменены на «\uFFFD» в значениях: %1").arg(replacedValues);
}

}  // namespace ListExport
