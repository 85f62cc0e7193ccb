// The list of 100,000 students written to each spreadsheet format, against the floor (the table
// read through SQLite's C API) and against opening the table; and the memory a write adds at its
// peak, against the heap of the table it writes from.
// Usage: bench_export [DATABASE]   (made on first use; default bench-100k.mdb in the working folder)
#include "bench/BenchSupport.h"
#include "exports/ListExport.h"
#include "records/engines/Connection.h"
#include "records/dataset/TableDataSet.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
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
    QCoreApplication app(argc, argv);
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
    for (const ListExport::Format format : {ListExport::Format::Csv, ListExport::Format::Ods, ListExport::Format::Xlsx}) {
        const QString file = QStringLiteral("bench-export.") + ListExport::extension(format);
        // The first write alone raises the peak: the later ones are timed.
        const std::size_t before = peakResident();
        ListExport::write(table, file, format);
        const std::size_t added = peakResident() - before;
        const double seconds = Bench::bestOf(3, [&] { ListExport::write(table, file, format); });
        const QByteArray name = QStringLiteral("export %1 (%2 MB)")
                                    .arg(ListExport::extension(format))
                                    .arg(QFileInfo(file).size() / 1e6, 0, 'f', 1)
                                    .toUtf8();
        Bench::report(name.constData(), seconds, baseline);
        std::printf("%-40s %8.3f x opening the table\n", "", seconds / opening);
        std::printf("%-40s %8.3f x the table's heap at its peak (%.1f MB)\n", "", double(added) / double(heap), added / 1e6);
        QFile::remove(file);
    }
    Bench::reportBaselineAgain(path, baseline);
    return 0;
}
