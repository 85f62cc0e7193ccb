// The store on a register of 100,000 students, against the floor: the same table read through
// SQLite's C API into one buffer.
// Usage: bench_store [DATABASE]   (made on first use; default bench-100k.mdb in the working folder)
#include "bench/BenchSupport.h"
#include "records/dataset/StudentIdentity.h"
#include "records/Unit3.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = Bench::registerFile(app.arguments());

    // Filled in by the baseline read; the memory figure below is divided by it.
    qint64 textBytes = 0;
    const double baseline = Bench::measureBaseline(path, &textBytes);

    Connection connection(QStringLiteral("bench"));
    connection.open(QFileInfo(path).fileName());
    // Each run builds a new data set, so none finds rows already loaded; the connection is opened
    // once, outside the time.
    Bench::report("TInfSt open (read the whole table)", Bench::bestOf(5, [&] {
                      TableDataSet table(QStringLiteral("TInfSt"));
                      Bench::openStudentTable(table, connection);
                  }), baseline);

    // Opened by the heap measurement and then kept: the filters, the searches and the insert below
    // all work on this one table.
    TableDataSet table(QStringLiteral("TInfSt"));
    const std::size_t heap = Bench::heapOfOpening(table, connection);
    std::printf("%-40s %8.3f x the text it holds (%.1f MB heap, %.1f MB counted)\n", "TInfSt memory",
                double(heap) / double(textBytes), heap / 1e6, table.memoryUsed() / 1e6);

    // Shared by both filter measurements, so the condition changes on every run. Over five runs
    // the first takes rounds 1 to 5, odd ones asking for ПИ-21; the second goes on at 6 with its
    // even branch, 'Пе*'.
    int round = 0;
    Bench::report("Set filter Группа='ПИ-21' / 'ЭК-22'", Bench::bestOf(5, [&] {
                      table.setFilter(++round % 2 ? QStringLiteral("Группа='ПИ-21'") : QStringLiteral("Группа='ЭК-22'"));
                  }), baseline);
    Bench::report("Set filter with LIKE and OR", Bench::bestOf(5, [&] {
                      table.setFilter(++round % 2 ? QStringLiteral("ФамилияСТ LIKE 'Ив*' OR Группа='ПИ-21'")
                                                  : QStringLiteral("ФамилияСТ LIKE 'Пе*' OR Группа='ЭК-22'"));
                  }), baseline);
    // Replaces the last LIKE filter, which would leave the searches only part of the rows.
    table.setFilter(QStringLiteral("Код > 0"));
    // A surname nobody has makes the search go through to the end; a match could stop it early.
    Bench::report("Locate, no match (whole table)", Bench::bestOf(5, [&] {
                      table.locate(QStringLiteral("ФамилияСТ"), QStringLiteral("Несуществующая"));
                  }), baseline);
    const QString newcomer = StudentIdentity::of(QStringLiteral("Несуществующая"), QStringLiteral("Анна"), QStringLiteral("01.09.2005"));
    Bench::report("Same student there? (whole table)", Bench::bestOf(5, [&] {
                      StudentIdentity::recordsOf(table, newcomer);
                  }), baseline);
    // Comes after the other table measurements, so what it does to the table cannot affect their
    // figures.
    Bench::report("Insert + 43 values + Post", Bench::insertPostSeconds(table), baseline);
    Bench::reportBaselineAgain(path, baseline);
    return 0;
}
