// The list of 100,000 students written to each spreadsheet format, against the floor (the table
// read through SQLite's C API) and against opening the table, ODS against XLSX too; the memory a
// write adds at its peak, against the heap of the table it writes from; and the same for the
// printed group list as print-list writes it to a PDF.
// Usage: bench_export [DATABASE]   (made on first use; default bench-100k.mdb in the working folder)
#include "bench/BenchSupport.h"
#include "exports/ListExport.h"
#include "records/engines/Connection.h"
#include "records/dataset/TableDataSet.h"
#include "report/GroupList.h"
#include "report/ReportTemplate.h"
#include "tools/PdfFile.h"

#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <map>
#include <sys/resource.h>

namespace {

// The most memory the process has held so far, in bytes.
std::size_t peakResident()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::size_t(usage.ru_maxrss) * 1024;
}

}  // namespace

int main(int argc, char *argv[])
{
    // The PDF's fonts need the GUI module; nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString path = Bench::registerFile(app.arguments());

    const double baseline = Bench::measureBaseline(path);

    Connection connection(QStringLiteral("bench"));
    connection.open(QFileInfo(path).fileName());
    const double opening = Bench::bestOf(3, [&] {
        TableDataSet table(QStringLiteral("TInfSt"));
        Bench::openStudentTable(table, connection);
    });
    Bench::report("TInfSt open (read the whole table)", opening, baseline);

    TableDataSet table(QStringLiteral("TInfSt"));
    const std::size_t heap = Bench::heapOfOpening(table, connection);
    // Writes `file` once to raise the peak alone, then times the later writes.
    const auto measure = [&](const QString &file, const std::function<void()> &write) {
        const std::size_t before = peakResident();
        write();
        const std::size_t added = peakResident() - before;
        const double seconds = Bench::bestOf(3, write);
        const QByteArray name = QStringLiteral("%1 (%2 MB)")
                                    .arg(file)
                                    .arg(QFileInfo(file).size() / 1e6, 0, 'f', 1)
                                    .toUtf8();
        Bench::report(name.constData(), seconds, baseline);
        std::printf("%-40s %8.3f x opening the table\n", "", seconds / opening);
        std::printf("%-40s %8.3f x the table's heap at its peak (%.1f MB)\n", "", double(added) / double(heap), added / 1e6);
        QFile::remove(file);
        return seconds;
    };
    std::map<ListExport::Format, double> seconds;
    for (const ListExport::Format format : {ListExport::Format::Csv, ListExport::Format::Ods, ListExport::Format::Xlsx}) {
        const QString file = QStringLiteral("bench-export.") + ListExport::extension(format);
        seconds[format] = measure(file, [&] { ListExport::write(table, file, format); });
    }
    std::printf("%-40s %8.3f x export xlsx\n", "export ods", seconds[ListExport::Format::Ods] / seconds[ListExport::Format::Xlsx]);

    const ListTemplate &list = ListTemplate::groupList();
    const QString pdf = QStringLiteral("bench-list.pdf");
    measure(pdf, [&] {
        GroupListPages pages(list, table, {QDate(2026, 9, 1), QStringLiteral("Колледж")});
        writePdfFile(pdf, list.title, [&] { return pages.next(); });
    });
    Bench::reportBaselineAgain(path, baseline);
    return 0;
}
