// The live list on a register of 100,000 students, on the file and on a PostgreSQL server of the
// benchmark's own: how long another connection's commit takes to reach the open data set, how long
// the data set's own thread spends taking it in, and what the idle program costs in processor time
// while it watches. All against the floor of the other benchmarks: the file read through SQLite's
// C API into one buffer.
// Usage: bench_live [DATABASE] [IDLE_SECONDS]   (register made on first use; idle 30 s by default)
#include "bench/BenchSupport.h"
#include "records/dataset/LiveView.h"
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "tests/TestServer.h"
#include "tools/Commands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int rounds = 7;

// Tells when the row the benchmark changes arrives.
class Arrival : public DataSetObserver {
public:
    void activeChanged() override {}
    void viewReset() override {}
    void rowsInserted(int, int) override {}
    void rowsRemoved(int, int) override {}
    void rowChanged(int) override { arrived = true; }
    void currentRecordChanged(Scroll) override {}
    void fieldChanged(int) override {}
    void stateChanged() override {}
    void updateRecord() override {}
    bool arrived = false;
};

void runEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// This process's processor time so far, user and system, in seconds.
double processorSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char *engine, const QString &target, double baseline, int idleSeconds)
{
    Connection mine(QStringLiteral("mine")), other(QStringLiteral("other"));
    mine.open(target);
    other.open(target);
    TableDataSet table(QStringLiteral("TInfSt"));
    Bench::openStudentTable(table, mine);
    Arrival arrival;
    table.addObserver(&arrival);
    const qint64 key = table.value(table.recordCount() / 2, table.fieldIndex(StudentRecord::keyField))->toLongLong();
    const auto otherCommits = [&](int round) {
        QSqlQuery update(other.database());
        update.exec(QStringLiteral("UPDATE %1 SET \"ИмяСТ\" = 'Круг %2' WHERE \"Код\" = %3")
                        .arg(StudentRecord::tableName, QString::number(round), QString::number(key)));
    };

    std::vector<double> delays;
    {
        LiveView live(table, mine);
        runEventsFor(500);  // the reading connection opens
        for (int round = 0; round < rounds; ++round) {
            arrival.arrived = false;
            otherCommits(round);
            QElapsedTimer clock;
            clock.start();
            while (!arrival.arrived && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            delays.push_back(clock.nsecsElapsed() / 1e9);
            runEventsFor(200);
        }
        const double before = processorSeconds();
        runEventsFor(idleSeconds * 1000);
        const double idle = processorSeconds() - before;
        std::printf("%s:\n", engine);
        Bench::report("  commit elsewhere to the list, median", median(delays), baseline);
        Bench::report("  commit elsewhere to the list, slowest", *std::max_element(delays.begin(), delays.end()), baseline);
        std::printf("  %-38s %8.3f s of processor in %d s (%.3f %% of one core)\n", "idle, watching", idle, idleSeconds,
                    100.0 * idle / idleSeconds);
    }

    // The part that runs in the program's own thread: the rows read elsewhere, compared by key.
    std::unique_ptr<TableStorage> storage = mine.tableStorage(StudentRecord::tableName);
    std::vector<double> takes;
    for (int round = 0; round < rounds; ++round) {
        otherCommits(rounds + round);
        StoredTable read = storage->readAll();
        QElapsedTimer clock;
        clock.start();
        table.takeStoredTable(read);
        takes.push_back(clock.nsecsElapsed() / 1e9);
    }
    Bench::report("  taking the change in (the UI's thread)", median(takes), baseline);
    Bench::report("  reading the table (the reader's thread)", Bench::bestOf(3, [&] { storage->readAll(); }), baseline);
    table.removeObserver(&arrival);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = Bench::registerFile(app.arguments());
    const int idleSeconds = std::max(1, app.arguments().value(2, QStringLiteral("30")).toInt());

    const double baseline = Bench::measureBaseline(path);

    measure("file", QFileInfo(path).fileName(), baseline, idleSeconds);

    if (const QString missing = TestServer::missingPrograms(); !missing.isEmpty()) {
        std::printf("server: not measured, %s\n", qPrintable(missing));
    } else {
        TestServer server;
        const QString uri = server.createDatabase();
        QTextStream out(stdout), err(stderr);
        if (copyCommand({path, uri}, out, err) != 0)
            return 1;
        out.flush();
        measure("server", uri, baseline, idleSeconds);
    }
    Bench::reportBaselineAgain(path, baseline);
    return 0;
}
