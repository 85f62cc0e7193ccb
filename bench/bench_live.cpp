// The live list on registers of 100,000 and 1,000,000 students, on the file and on a PostgreSQL
// server of the benchmark's own: how long another program's commit takes to reach an open list,
// how long the list's own thread spends taking one in, what the list's memory does while changes
// arrive, whether three open lists keep up with a writer (and, on the file, refuse none of its
// writes, made without a busy timeout as a script makes them), and what an idle list costs in
// processor time. Times are against the floor of the other benchmarks, the whole table of the same
// register read through SQLite's C API into one buffer, and in milliseconds where a figure is a bound.
// Usage: bench_live [STUDENTS ...]   (registers bench-N.mdb made on first use; 100000 1000000 by default)
#include "bench/BenchSupport.h"
#include "records/dataset/LiveView.h"
#include "records/dataset/TableDataSet.h"
#include "records/engines/Connection.h"
#include "records/StudentRecord.h"
#include "tests/TestServer.h"
#include "tools/Commands.h"
#include "tools/DemoStudents.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int rounds = 7;
constexpr int lists = 3;
constexpr int writerChanges = 1000;  // over about 30 s
constexpr int writerPauseMs = 30;
constexpr int idleSeconds = 10;

// Tells when a changed row arrives.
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

// Runs the event loop until `met` holds, looking every few milliseconds, or `timeoutMs` passed;
// the loop sleeps meanwhile, so that the wait costs no processor time of its own.
template <typename Condition>
void runEventsUntil(Condition met, int timeoutMs)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (met())
            loop.quit();
    });
    look.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!met())
        loop.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double heapMegabytes()
{
    malloc_trim(0);
    return double(Bench::heapInUse()) / 1e6;
}

QString renaming(const QString &name, qint64 key)
{
    return QStringLiteral("UPDATE %1 SET \"ИмяСТ\" = '%2' WHERE \"Код\" = %3")
        .arg(Schema::quoted(StudentRecord::tableName), name, QString::number(key));
}

// An open list as the program keeps it: its connection, its table and the live view over them.
struct OpenList {
    Connection connection{QStringLiteral("list-") + QUuid::createUuid().toString()};
    TableDataSet table{QStringLiteral("TInfSt")};
    std::unique_ptr<LiveView> live;
    explicit OpenList(const QString &target)
    {
        connection.open(target);
        connection.useWriteAheadLogWhereSafe();
        Bench::openStudentTable(table, connection);
        live = std::make_unique<LiveView>(table, connection);
    }
};

void measure(const char *engine, const QString &target, double baseline)
{
    std::printf("%s:\n", engine);
    Connection other(QStringLiteral("other"));
    other.open(target);
    const auto otherCommits = [&](const QString &name, qint64 key) { QSqlQuery(other.database()).exec(renaming(name, key)); };

    const double heapBefore = heapMegabytes();
    auto mine = std::make_unique<OpenList>(target);
    TableDataSet &table = mine->table;
    const double heapOpen = heapMegabytes();
    Arrival arrival;
    table.addObserver(&arrival);
    const int middle = table.recordCount() / 2;
    const qint64 key = table.value(middle, table.fieldIndex(StudentRecord::keyField))->toLongLong();
    runEventsFor(500);  // the reading connection opens

    std::vector<double> delays;
    for (int round = 0; round < rounds; ++round) {
        arrival.arrived = false;
        otherCommits(QStringLiteral("Круг %1").arg(round), key);
        QElapsedTimer clock;
        clock.start();
        runEventsUntil([&] { return arrival.arrived; }, 10000);
        delays.push_back(clock.nsecsElapsed() / 1e9);
        runEventsFor(100);
    }
    Bench::report("  commit elsewhere to the list, median", median(delays), baseline);
    std::printf("  %-40s %8.1f ms (median), %.1f ms (slowest)\n", "", median(delays) * 1e3,
                *std::max_element(delays.begin(), delays.end()) * 1e3);

    // The part that runs in the list's own thread: the records the journal names, taken in.
    std::unique_ptr<TableStorage> storage = mine->connection.tableStorage(StudentRecord::tableName);
    std::vector<double> takes;
    FeedPosition position = table.readPosition().value_or(FeedPosition{});
    for (int round = 0; round < rounds; ++round) {
        otherCommits(QStringLiteral("Такт %1").arg(round), key);
        TableChanges changes = storage->readChanges(position);
        position = changes.position;
        QElapsedTimer clock;
        clock.start();
        table.takeChanges(changes);
        takes.push_back(clock.nsecsElapsed() / 1e9);
    }
    Bench::report("  taking a change in (the list's thread)", median(takes), baseline);
    std::printf("  %-40s %8.3f ms\n", "", median(takes) * 1e3);
    Bench::report("  reading it (the reader's thread)", Bench::bestOf(rounds, [&] { storage->readChanges(position); }), baseline);

    const double heapAfterChanges = heapMegabytes();
    std::printf("  %-40s %8.1f MB the list, %+.1f MB after %d changes\n", "heap", heapOpen - heapBefore,
                heapAfterChanges - heapOpen, 2 * rounds);

    // Three lists and a writer of its own connection, as a fourth program.
    std::vector<std::unique_ptr<OpenList>> others;
    for (int i = 1; i < lists; ++i)
        others.push_back(std::make_unique<OpenList>(target));
    runEventsFor(500);
    const double heapThree = heapMegabytes();
    std::atomic<int> refused = 0;
    std::atomic<bool> done = false;
    double writerProcessor = 0;  // the writer's own, which is not the lists'

    const bool onFile = !other.serverHandle();
    const QString filePath = other.filePath();
    const double processorBefore = processorSeconds();
    QElapsedTimer writing;
    writing.start();
    std::thread writer([&] {
        std::unique_ptr<Connection> server;
        sqlite3 *file = nullptr;  // as the sqlite3 tool: no busy timeout
        if (onFile) {
            sqlite3_open_v2(QFile::encodeName(filePath).constData(), &file, SQLITE_OPEN_READWRITE, nullptr);
        } else {
            server = std::make_unique<Connection>(QStringLiteral("writer"));
            server->open(target);
        }
        for (int i = 0; i < writerChanges; ++i) {
            const QString update = renaming(QStringLiteral("Писатель %1").arg(i), key);
            const bool written = file ? sqlite3_exec(file, update.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK
                                      : QSqlQuery(server->database()).exec(update);
            refused += !written;
            std::this_thread::sleep_for(std::chrono::milliseconds(writerPauseMs));
        }
        sqlite3_close(file);
        server.reset();
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        writerProcessor = double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
        done = true;
    });
    runEventsUntil([&] { return done.load(); }, 600000);
    writer.join();
    const double writtenIn = writing.nsecsElapsed() / 1e9;
    const QString last = QStringLiteral("Писатель %1").arg(writerChanges - 1);
    QElapsedTimer catchingUp;
    catchingUp.start();
    const auto allShow = [&] {
        if (table.value(middle, table.fieldIndex(QStringLiteral("ИмяСТ"))) != last)
            return false;
        return std::all_of(others.begin(), others.end(), [&](const auto &list) {
            return list->table.value(middle, list->table.fieldIndex(QStringLiteral("ИмяСТ"))) == last;
        });
    };
    runEventsUntil(allShow, 30000);
    const double processor = processorSeconds() - processorBefore - writerProcessor;
    std::printf("  %-40s %d of %d refused, the last on every list %.0f ms after it was written\n",
                "a writer beside three lists", refused.load(), writerChanges, catchingUp.nsecsElapsed() / 1e6);
    std::printf("  %-40s %.3f of a core per list, heap %+.1f MB over %.0f s\n", "", processor / writtenIn / lists,
                heapMegabytes() - heapThree, writtenIn);
    others.clear();

    const double idleBefore = processorSeconds();
    runEventsFor(idleSeconds * 1000);
    const double idle = processorSeconds() - idleBefore;
    std::printf("  %-40s %8.3f s of processor in %d s\n", "idle, watching", idle, idleSeconds);
    table.removeObserver(&arrival);
}

QString registerOf(int students)
{
    const QString path = QFileInfo(QStringLiteral("bench-%1.mdb").arg(students)).absoluteFilePath();
    if (!QFileInfo::exists(path))
        DemoStudents::createDemoDatabase(path, students);
    return path;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (const QString &argument : app.arguments().mid(1))
        sizes << argument.toInt();
    if (sizes.isEmpty())
        sizes = {100000, 1000000};
    std::unique_ptr<TestServer> server;
    if (const QString missing = TestServer::missingPrograms(); !missing.isEmpty())
        std::printf("server: not measured, %s\n", qPrintable(missing));
    else
        server = std::make_unique<TestServer>();
    for (int students : sizes) {
        const QString path = registerOf(students);
        QDir::setCurrent(QFileInfo(path).absolutePath());
        std::printf("\n%d students\n", students);
        const double baseline = Bench::measureBaseline(path);
        measure("file", path, baseline);
        if (server) {
            const QString uri = server->createDatabase();
            QTextStream out(stdout), err(stderr);
            if (copyCommand({path, uri}, out, err) != 0)
                return 1;
            out.flush();
            measure("server", uri, baseline);
        }
        Bench::reportBaselineAgain(path, baseline);
    }
    return 0;
}
