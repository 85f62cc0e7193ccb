// The end of a year on a register of 100,000 students, on the file and on a PostgreSQL server of
// the benchmark's own: a group of 1,000 moved on and back in one transaction each, sent into the
// archive at once, and brought back from it one student at a time as «Вернуть из архива» does;
// each against reading the whole table on the same engine (the list's TInfSt opened) and against
// the floor of the other benchmarks (the file's table read through SQLite's C API).
// Usage: bench_yearend [DATABASE]   (made on first use; default bench-100k.mdb in the working folder)
#include "bench/BenchSupport.h"
#include "records/dataset/TableDataSet.h"
#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "records/yearend/StudentArchive.h"
#include "records/yearend/StudentGroups.h"
#include "tests/TestServer.h"
#include "tools/Commands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

constexpr int groupSize = 1000;
constexpr int rounds = 3;
const QString group = QStringLiteral("БН-11");
const QString nextCourse = QStringLiteral("БН-21");

// Seconds of `work`, once.
template <typename Work>
double secondsOf(Work work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

void measure(const char *engine, const QString &target, double floor)
{
    Connection connection(QStringLiteral("bench"));
    connection.open(target);
    // The first 1,000 students become a group of their own; the demo's groups are larger.
    executedQuery(connection.database(), QStringLiteral("UPDATE %1 SET \"Группа\" = ? WHERE %2 <= ?")
                                             .arg(Schema::quoted(StudentRecord::tableName), Schema::quoted(StudentRecord::keyField)),
                  {group, groupSize});
    const double reading = Bench::bestOf(rounds, [&] {
        TableDataSet table(QStringLiteral("TInfSt"));
        Bench::openStudentTable(table, connection);
    });
    std::printf("\n%s\n", engine);
    Bench::report("  TInfSt open (read the whole table)", reading, floor);

    const StudentArchive archive(connection);
    double on = 1e300, back = 1e300, into = 1e300, outOf = 1e300;
    for (int round = 0; round < rounds; ++round) {
        on = std::min(on, secondsOf([&] { StudentGroups::rename(connection, {{group, nextCourse}}, false); }));
        back = std::min(back, secondsOf([&] { StudentGroups::rename(connection, {{nextCourse, group}}, false); }));
        into = std::min(into, secondsOf([&] {
                            archive.archiveGroup(group, {QStringLiteral("выпуск"), QDate(2025, 6, 30)});
                        }));
        outOf = std::min(outOf, secondsOf([&] {
                             for (qint64 key = 1; key <= groupSize; ++key)
                                 archive.unarchive(key);
                         }));
    }
    const auto both = [&](const char *name, double seconds) {
        Bench::report(name, seconds, floor);
        std::printf("  %-38s %8.3f x reading the table (%.3f s)\n", "", seconds / reading, seconds);
    };
    both("  a group of 1,000 moved on", on);
    both("  and back", back);
    both("  the group into the archive", into);
    both("  back, one student at a time", outOf);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = Bench::registerFile(app.arguments());
    const double floor = Bench::measureBaseline(path);

    // Copies of their own, so that the benchmarks' shared register keeps its groups and journal.
    QTextStream out(stdout), err(stderr);
    const QString file = QStringLiteral("bench-yearend.mdb");
    QFile::remove(file);
    if (copyCommand({path, file}, out, err) != 0)
        return 1;
    out.flush();
    measure("file", file, floor);
    QFile::remove(file);

    if (const QString missing = TestServer::missingPrograms(); !missing.isEmpty()) {
        std::printf("\nserver: not measured, %s\n", qPrintable(missing));
    } else {
        TestServer server;
        const QString uri = server.createDatabase();
        if (copyCommand({path, uri}, out, err) != 0)
            return 1;
        out.flush();
        measure("server", uri, floor);
    }
    Bench::reportBaselineAgain(path, floor);
    return 0;
}
