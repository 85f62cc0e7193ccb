// The program started on a register of each size, on the file and on a server: from its start to
// the list's first paint, and to the whole list read, each against the floor of that register,
// every value of every row read through SQLite's C API (the file) or libpq (the server) in the
// same run; and what the program holds in memory when its list is first painted and when it is whole.
// Usage: bench_opening [STUDENTS …]   (default 10000 100000 1000000; registers made on first use
// in the working folder, a server of the benchmark's own)
#include "bench/BenchSupport.h"
#include "records/copies/SafetyCopies.h"
#include "records/engines/Connection.h"
#include "tests/TestServer.h"
#include "tools/Commands.h"
#include "tools/DemoStudents.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int rounds = 3;  // interleaved: floor, program, floor, program, …

struct Start {
    double painted = 0;  // seconds from the start to the list's first paint
    double whole = 0;    // … to the whole list read
    double residentMb = 0;  // at the first paint
    double wholeResidentMb = 0;  // once the whole list is read
};

double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

// The program on `arguments`, timed by its start-up log, then ended.
Start startProgram(const QStringList &arguments)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("anketa.startup.info=true"));
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    Start start;
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(ANKETA_BINARY_DIR "/anketa"), arguments);
    QByteArray pending;
    while (start.whole == 0) {
        if (!program.waitForReadyRead(120000))
            qFatal("the program said nothing more: %s", pending.constData());
        pending += program.readAllStandardError();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QByteArray line = pending.left(end);
            if (line.contains("list painted")) {
                start.painted = clock.nsecsElapsed() / 1e9;
                start.residentMb = residentMb(program.processId());
            } else if (line.contains("whole list read")) {
                start.whole = clock.nsecsElapsed() / 1e9;
                start.wholeResidentMb = residentMb(program.processId());
            }
        }
    }
    program.kill();
    program.waitForFinished();
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char *where, int students, const QStringList &arguments, const std::function<void()> &floorRead)
{
    startProgram(arguments);  // the file's pages in the system's cache, as for the floor
    std::vector<double> floors, painted, whole, resident, wholeResident;
    for (int round = 0; round < rounds; ++round) {
        floors.push_back(Bench::bestOf(1, floorRead));
        const Start start = startProgram(arguments);
        painted.push_back(start.painted);
        whole.push_back(start.whole);
        resident.push_back(start.residentMb);
        wholeResident.push_back(start.wholeResidentMb);
    }
    const double floor = median(floors);
    std::printf("%-7s %9d  floor %7.3f s  first screen %7.3f s = %6.3f x floor  whole list %7.3f s = %6.3f x floor  "
                "%5.1f MB at the first screen, %6.1f MB whole\n",
                where, students, floor, median(painted), median(painted) / floor, median(whole), median(whole) / floor,
                median(resident), median(wholeResident));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (const QString &size : app.arguments().mid(1))
        sizes.push_back(size.toInt());
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};
    std::unique_ptr<TestServer> server;
    if (const QString missing = TestServer::missingPrograms(); missing.isEmpty())
        server = std::make_unique<TestServer>();
    else
        std::fprintf(stderr, "no server to measure: %s\n", qPrintable(missing));

    for (const int students : sizes) {
        const QString path = QDir::current().absoluteFilePath(QStringLiteral("bench-open-%1.mdb").arg(students));
        if (!QFile::exists(path))
            DemoStudents::createDemoDatabase(path, students);
        // The day's copy made beforehand, so that no start makes it beside the reads measured.
        SafetyCopies copies(path);
        if (!QFile::exists(copies.copyName(QDate::currentDate())))
            copies.makeDailyCopy(QDate::currentDate());
        measure("file", students, {path}, [&] { Bench::plainRead(path); });
        if (!server)
            continue;
        const QString uri = server->createDatabase();
        QString said;
        QTextStream out(&said), err(&said);
        if (copyCommand({path, uri}, out, err) != 0)
            qFatal("anketa-db copy failed: %s", qPrintable(said));
        Connection connection(QStringLiteral("floor"));
        connection.open(uri);
        measure("server", students, {QStringLiteral("--database"), uri}, [&] { Bench::plainServerRead(connection); });
    }
    return 0;
}
