/*
 * Supplies the benchmarks with a register to read, floor readings to compare with, and timing,
 * heap and printing helpers. The floors go straight to SQLite or libpq and pass every value
 * through a ValueBuffer, so they include one copy of each value but none of the data set's work.
 * bestOf does all the timing, and the baseline seconds from measureBaseline are what report and
 * reportBaselineAgain divide by.
 */
#include "bench/BenchSupport.h"

#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "records/dataset/TableDataSet.h"
#include "tools/DemoStudents.h"

#include <QDir>
#include <QFileInfo>

#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace Bench {

QString registerFile(const QStringList &arguments)
{
    // Made absolute before the working directory changes below, since a relative path would then
    // point elsewhere.
    const QString path = QFileInfo(arguments.value(1, QStringLiteral("bench-100k.mdb"))).absoluteFilePath();
    // A file already there is used as it is, whatever number of students it holds.
    if (!QFileInfo::exists(path))
        DemoStudents::createDemoDatabase(path, students);
    QDir::setCurrent(QFileInfo(path).absolutePath());
    return path;
}

void ValueBuffer::take(const char *data, std::size_t size)
{
    // assign keeps the buffer's capacity, so after the longest value has been seen, further values
    // cost a copy and no allocation.
    m_buffer.assign(data, size);
    // The copy must happen although nothing reads the buffer afterwards.
    asm volatile("" : : "r"(m_buffer.data()) : "memory");
    m_bytes += qint64(size);
}

namespace {

// Closes what it holds when the reading ends, however it ends.
struct SqliteRead {
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    // Both calls accept null, so a reading that failed early is cleaned up the same way.
    ~SqliteRead()
    {
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    [[noreturn]] void fail(const char *what) const
    {
        // SQLite leaves the handle null when it had no memory for it, so there is no connection to
        // ask for an error. The message is copied into the exception before unwinding closes the
        // connection that owns it.
        throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
    }
};

}  // namespace

qint64 plainRead(const QString &path)
{
    SqliteRead read;
    if (sqlite3_open_v2(path.toUtf8().constData(), &read.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        read.fail("cannot open the benchmark's register");
    const QByteArray sql = QStringLiteral("SELECT * FROM %1").arg(Schema::quoted(StudentRecord::tableName)).toUtf8();
    if (sqlite3_prepare_v2(read.db, sql.constData(), int(sql.size()), &read.statement, nullptr) != SQLITE_OK)
        read.fail("cannot read the benchmark's register");
    ValueBuffer values;
    const int columns = sqlite3_column_count(read.statement);
    int step;
    while ((step = sqlite3_step(read.statement)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // The text is asked for before its size: sqlite3_column_text may convert the value,
            // and sqlite3_column_bytes then gives the length of that UTF-8 form. A NULL comes back
            // as a null pointer with size 0 and is taken as an empty value.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(read.statement, c));
            values.take(text ? text : "", std::size_t(sqlite3_column_bytes(read.statement, c)));
        }
    }
    // The loop ends on an error as well as at the last row; without this check a partial reading
    // would pass for a fast baseline.
    if (step != SQLITE_DONE)
        read.fail("reading the benchmark's register failed");
    return values.bytes();
}

qint64 plainServerRead(Connection &connection)
{
    const QByteArray sql = QStringLiteral("SELECT * FROM %1").arg(Schema::quoted(StudentRecord::tableName)).toUtf8();
    // PQexec returns once the whole result is in memory, so this floor includes holding the entire
    // table. The values read below point into the result and live only until PQclear.
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.serverHandle(), sql.constData()), &PQclear);
    ValueBuffer values;
    const int rows = PQntuples(result.get()), columns = PQnfields(result.get());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values.take(PQgetvalue(result.get(), r, c), std::size_t(PQgetlength(result.get(), r, c)));
    return values.bytes();
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double bestOf(int repeat, const std::function<void()> &work)
{
    // Higher than any real time, so the first run replaces it. The minimum is kept because other
    // load on the machine can only make a run slower.
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

void openStudentTable(TableDataSet &table, Connection &connection)
{
    table.setConnection(&connection);
    table.setTableName(StudentRecord::tableName);
    table.open();
}

std::size_t heapOfOpening(TableDataSet &table, Connection &connection)
{
    malloc_trim(0);
    const std::size_t before = heapInUse();
    openStudentTable(table, connection);
    return heapInUse() - before;
}

double insertPostSeconds(TableDataSet &table)
{
    // The same student is used in every run, so the runs write equal values.
    const QStringList student = DemoStudents::student(7);
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        // bestOf with one repeat serves as a stopwatch for insert to post, which keeps the
        // deletion below out of the measured time.
        best = std::min(best, bestOf(1, [&] {
            table.insert();
            // Values start at field 1; field 0 is left for the table to fill.
            for (int i = 0; i < student.size(); ++i)
                table.setFieldValue(i + 1, student[i]);
            table.post();
        }));
        table.deleteRecord();
    }
    return best;
}

double measureBaseline(const QString &path, qint64 *textBytes)
{
    qint64 bytes = 0;
    // Each run overwrites the count, so it stands for one reading and not for five.
    const double seconds = bestOf(5, [&] { bytes = plainRead(path); });
    std::printf("baseline: every value of every row of the file read through SQLite's C API into one buffer "
                "(%.1f MB of text, %.3f s)\n", bytes / 1e6, seconds);
    if (textBytes)
        *textBytes = bytes;
    return seconds;
}

void reportBaselineAgain(const QString &path, double baselineSeconds)
{
    const double again = bestOf(5, [&] { plainRead(path); });
    // A first baseline of 0.200 s and a second of 0.230 s print 1.15: the machine was slower at
    // the end.
    std::printf("baseline measured again at the end: %.2f x the first\n", again / baselineSeconds);
}

void report(const char *name, double seconds, double baselineSeconds)
{
    // Padded by characters, not bytes, so that Cyrillic names line up too.
    const QByteArray padded = QString::fromUtf8(name).leftJustified(40).toUtf8();
    // With a baseline of 0.2 s, a time of 0.5 s prints 2.5000. A name longer than 40 characters is
    // printed whole and pushes its figure to the right.
    std::printf("%s %8.4f x baseline\n", padded.constData(), seconds / baselineSeconds);
    // Shows each line as soon as it is measured, even when the output goes to a pipe or a file.
    std::fflush(stdout);
}

}  // namespace Bench
