// The store on a PostgreSQL server over its local socket, against the floor of the other
// benchmarks: the same register read from the file through SQLite's C API into one buffer.
// With a server of its own, anketa-db copy onto the server against psql's \copy of the same rows.
// Usage: bench_server [DATABASE] [URI]
//   DATABASE  the register file (made on first use; default bench-100k.mdb in the working folder)
//   URI       a server's database holding that register, or an empty one it is copied into;
//             without it, a server of the benchmark's own in a temporary folder
#include "bench/BenchSupport.h"
#include "records/StudentRecord.h"
#include "records/engines/Schema.h"
#include "records/Unit3.h"
#include "tests/TestServer.h"
#include "tools/Commands.h"
#include "tools/FilledDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <libpq-fe.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <memory>

namespace {

const QString readAll = QStringLiteral("SELECT * FROM %1").arg(Schema::quoted(StudentRecord::tableName));

// The other way to read: Qt's driver, a QVariant and a QString per value, back to UTF-8 as the
// data set holds it.
qint64 driverRead(Connection &connection)
{
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    query.exec(readAll);
    Bench::ValueBuffer values;
    const int columns = int(StudentRecord::fields.size());
    while (query.next()) {
        for (int c = 0; c < columns; ++c) {
            const QByteArray utf8 = query.value(c).toString().toUtf8();
            values.take(utf8.constData(), std::size_t(utf8.size()));
        }
    }
    return values.bytes();
}

// The most heap an open of the table holds at any moment (sampled every 200 µs), over what it held before.
std::size_t peakHeapOfAnOpen(Connection &connection)
{
    malloc_trim(0);
    const std::size_t before = Bench::heapInUse();
    std::atomic<bool> done{false};
    std::atomic<std::size_t> peak{before};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), Bench::heapInUse());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    {
        TableDataSet table(QStringLiteral("TInfSt"));
        Bench::openStudentTable(table, connection);
        peak = std::max(peak.load(), Bench::heapInUse());
    }
    done = true;
    sampler.join();
    return peak - before;
}

// anketa-db copy of the file into a new database, against psql's \copy of the same rows into a
// table made beforehand; prints both and their ratio.
void compareCopyWithPsql(TestServer &server, const QString &path, const QString &filled)
{
    QTemporaryDir folder;
    const QString rows = folder.filePath(QStringLiteral("rows.txt"));
    TestServer::psqlCopy(filled, QStringLiteral("to"), rows);
    // The databases are made beforehand, outside the times; psql's gets the bare table.
    const int repeat = 3;
    QStringList empty, withTable;
    for (int i = 0; i < repeat; ++i) {
        empty << server.createDatabase();
        withTable << server.createBareStudentDatabase();
    }
    const double tool = Bench::bestOf(repeat, [&] {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        if (copyCommand({path, empty.takeFirst()}, outStream, errStream) != 0)
            std::fprintf(stderr, "anketa-db copy failed: %s\n", qPrintable(err));
    });
    const double psql = Bench::bestOf(repeat, [&] { TestServer::psqlCopy(withTable.takeFirst(), QStringLiteral("from"), rows); });
    std::printf("%-40s %8.3f x psql \\copy of the same rows (%.2f s; psql %.2f s)\n", "anketa-db copy onto the server",
                tool / psql, tool, psql);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = Bench::registerFile(app.arguments());
    std::unique_ptr<TestServer> ownServer;
    QString uri = app.arguments().value(2);
    if (uri.isEmpty()) {
        if (const QString missing = TestServer::missingPrograms(); !missing.isEmpty()) {
            std::fprintf(stderr, "no server to measure: %s\n", qPrintable(missing));
            return 1;
        }
        ownServer = std::make_unique<TestServer>();
        uri = ownServer->createDatabase();
    }
    if (!hasStudentTable(uri)) {
        QTextStream out(stdout), err(stderr);
        QElapsedTimer copying;
        copying.start();
        if (copyCommand({path, uri}, out, err) != 0)
            return 1;
        out.flush();
        std::printf("(anketa-db copy onto the server took %.1f s)\n", copying.elapsed() / 1e3);
    }

    qint64 textBytes = 0;
    const double baseline = Bench::measureBaseline(path, &textBytes);

    Connection file(QStringLiteral("file")), server(QStringLiteral("server"));
    file.open(QFileInfo(path).fileName());
    server.open(uri);

    Bench::report("TInfSt open, file", Bench::bestOf(5, [&] {
                      TableDataSet table(QStringLiteral("TInfSt"));
                      Bench::openStudentTable(table, file);
                  }), baseline);
    Bench::report("TInfSt open, server (libpq)", Bench::bestOf(5, [&] {
                      TableDataSet table(QStringLiteral("TInfSt"));
                      Bench::openStudentTable(table, server);
                  }), baseline);
    Bench::report("server read, libpq into one buffer", Bench::bestOf(5, [&] { Bench::plainServerRead(server); }), baseline);
    Bench::report("server read, Qt driver (QVariant)", Bench::bestOf(3, [&] { driverRead(server); }), baseline);

    TableDataSet onFile(QStringLiteral("TInfSt")), onServer(QStringLiteral("TInfSt"));
    const std::size_t fileHeap = Bench::heapOfOpening(onFile, file);
    const std::size_t serverHeap = Bench::heapOfOpening(onServer, server);
    std::printf("%-40s %8.3f x the text it holds (%.1f MB heap; file: %.3f x, %.1f MB)\n", "TInfSt memory, server",
                double(serverHeap) / double(textBytes), serverHeap / 1e6, double(fileHeap) / double(textBytes),
                fileHeap / 1e6);
    const std::size_t filePeak = peakHeapOfAnOpen(file), serverPeak = peakHeapOfAnOpen(server);
    std::printf("%-40s %8.3f x the text it holds (%.1f MB heap; file: %.3f x, %.1f MB)\n", "TInfSt peak while opening, server",
                double(serverPeak) / double(textBytes), serverPeak / 1e6, double(filePeak) / double(textBytes), filePeak / 1e6);
    if (onServer.recordCount() != onFile.recordCount())
        std::printf("warning: the server holds %d records, the file %d\n", onServer.recordCount(), onFile.recordCount());

    Bench::report("Insert + 43 values + Post, server", Bench::insertPostSeconds(onServer), baseline);
    if (ownServer)
        compareCopyWithPsql(*ownServer, path, uri);
    Bench::reportBaselineAgain(path, baseline);
    return 0;
}
