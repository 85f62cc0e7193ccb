// The program's start on a register of 100,000 students, with and without making the day's safety
// copy (both check the register on the copy's thread), against the floor: the same table read
// through SQLite's C API.
// Usage: QT_QPA_PLATFORM=offscreen bench_startup [DATABASE]
#include "app/Startup.h"
#include "bench/BenchSupport.h"
#include "records/engines/RegisterLocation.h"
#include "records/copies/SafetyCopies.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString path = Bench::registerFile(app.arguments());
    const double floor = Bench::measureBaseline(path);
    Startup::prepareApplication(app);

    // The program opens its default register file in its working folder; the copies go beside it.
    QTemporaryDir folder(QFileInfo(path).absoluteDir().filePath(QStringLiteral("bench-startup-XXXXXX")));
    const QString registerPath = folder.filePath(RegisterLocation::defaultFileName);
    if (!QFile::copy(path, registerPath))
        qFatal("cannot copy %s", qPrintable(path));
    QDir::setCurrent(folder.path());
    SafetyCopies copies(registerPath);
    const QDate today = QDate::currentDate();
    const QString todays = copies.copyName(today);

    const double copyAlone = Bench::bestOf(3, [&] {
        QFile::remove(todays);
        copies.makeDailyCopy(today);
    });
    const double checkAlone = Bench::bestOf(3, [&] { copies.damage(); });
    double withoutCopy = 1e300, withCopy = 1e300, endWithCopy = 1e300, endWithout = 1e300;
    for (int round = 0; round < 3; ++round) {
        withoutCopy = std::min(withoutCopy, Bench::bestOf(1, [] { Startup::createInstances(); }));
        endWithout = std::min(endWithout, Bench::bestOf(1, Startup::destroyInstances));
        QFile::remove(todays);
        withCopy = std::min(withCopy, Bench::bestOf(1, [] { Startup::createInstances(); }));
        endWithCopy = std::min(endWithCopy, Bench::bestOf(1, Startup::destroyInstances));
        // The end abandons the copy under way; nothing of it may be left.
        if (!QDir(copies.folder()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden).isEmpty())
            qFatal("the end left the copy's temporary file");
        copies.makeDailyCopy(today);
    }
    Bench::report("Start, the day's copy already made", withoutCopy, floor);
    Bench::report("Start that makes the day's copy", withCopy, floor);
    Bench::report("The copy alone, were the start to wait", copyAlone, floor);
    Bench::report("The check alone, were the start to wait", checkAlone, floor);
    Bench::report("End, no copy under way", endWithout, floor);
    Bench::report("End right after a start that copies (abandons it)", endWithCopy, floor);
    std::printf("start that copies / start that does not: %.3f (%.3f s / %.3f s)\n", withCopy / withoutCopy,
                withCopy, withoutCopy);
    return 0;
}
