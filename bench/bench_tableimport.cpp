// 10,000 students of the register exported and taken in again into an empty register, against the
// floor (the table read through SQLite's C API) and against opening the table: the file read alone,
// then read, checked and written in one transaction as anketa-db import-table does it; and the heap
// the sheet holds, against the heap of the register's table.
// Usage: bench_tableimport [DATABASE]   (made on first use; default bench-100k.mdb in the working folder)
#include "bench/BenchSupport.h"
#include "exports/ListExport.h"
#include "exports/TableFile.h"
#include "exports/TableImport.h"
#include "records/dataset/TableDataSet.h"
#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int rows = 10000;

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = Bench::registerFile(app.arguments());
    const double baseline = Bench::measureBaseline(path);

    Connection connection(QStringLiteral("bench"));
    connection.open(QFileInfo(path).fileName());
    TableDataSet table(QStringLiteral("TInfSt"));
    const std::size_t tableHeap = Bench::heapOfOpening(table, connection);
    const double opening = Bench::bestOf(3, [&] {
        TableDataSet again(QStringLiteral("TInfSt"));
        Bench::openStudentTable(again, connection);
    });
    Bench::report("TInfSt open (read the whole table)", opening, baseline);

    table.setFilter(QStringLiteral("%1<=%2").arg(StudentRecord::keyField, QString::number(rows)));
    for (const ListExport::Format format : {ListExport::Format::Csv, ListExport::Format::Ods, ListExport::Format::Xlsx}) {
        const QString file = QStringLiteral("bench-import.") + ListExport::extension(format);
        QFile::remove(file);
        ListExport::write(table, file, format);

        const double reading = Bench::bestOf(3, [&] { TableFile::read(file); });
        const QByteArray readName = QStringLiteral("read %1 rows of %2").arg(QString::number(table.recordCount()), file).toUtf8();
        Bench::report(readName.constData(), reading, baseline);
        std::printf("%-40s %8.3f x opening the table\n", "", reading / opening);

        // Best of three into a new empty register each time; making it is not timed.
        std::size_t sheetHeap = 0;
        double importing = 1e300;
        double writing = 1e300;
        for (int run = 0; run < 3; ++run) {
            const QString target = QStringLiteral("bench-import-target.mdb");
            QFile::remove(target);
            Schema::createStudentDatabase(target);
            Connection into(QStringLiteral("bench-import"));
            into.open(target);
            TableDataSet students(QStringLiteral("TInfSt"));
            Bench::openStudentTable(students, into);
            QElapsedTimer timer;
            timer.start();
            const std::size_t before = Bench::heapInUse();
            const SheetTable sheet = TableFile::read(file);
            sheetHeap = Bench::heapInUse() - before;
            const TableImport::Plan plan(sheet, TableImport::Plan::matchedColumns(sheet), students, QString());
            const qint64 checked = timer.nsecsElapsed();
            TableImport::write(into, students, plan, TableImport::Duplicates::Skip, false, file);
            importing = std::min(importing, timer.nsecsElapsed() / 1e9);
            writing = std::min(writing, (timer.nsecsElapsed() - checked) / 1e9);
        }
        const QByteArray importName = QStringLiteral("import %1 (read, check, write)").arg(file).toUtf8();
        Bench::report(importName.constData(), importing, baseline);
        std::printf("%-40s %8.3f x opening the table, %.3f x reading the file\n", "", importing / opening, importing / reading);
        Bench::report("  of which the write (one transaction)", writing, baseline);
        std::printf("%-40s %8.3f x the table's heap per row (sheet %.1f MB)\n", "",
                    (double(sheetHeap) / rows) / (double(tableHeap) / table.tableRecordCount()), sheetHeap / 1e6);
        QFile::remove(file);
        QFile::remove(QStringLiteral("bench-import-target.mdb"));
    }
    Bench::reportBaselineAgain(path, baseline);
    return 0;
}
