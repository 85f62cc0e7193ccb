#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class Connection;
class TableDataSet;

namespace Bench {

// Every benchmark reads this many students: the demo register's, or the rows of the Jet table
// bench_import grows.
constexpr int students = 100000;

// The register named by the first argument, or bench-100k.mdb in the working folder; made on first
// use and reused by later runs. Returns its absolute path and makes its folder the working one.
QString registerFile(const QStringList &arguments);

// Where a floor reading puts every value it reads: one buffer, reused, so the floor costs only the
// engine's own reading and one copy of each value.
class ValueBuffer {
public:
    void take(const char *data, std::size_t size);
    qint64 bytes() const { return m_bytes; }

private:
    std::string m_buffer;
    qint64 m_bytes = 0;
};

// The floor every benchmark is measured against: the whole student table read through SQLite's
// C API, each value copied into one reused buffer. Returns the bytes of text read.
qint64 plainRead(const QString &path);
// The server's own floor: the whole student table through libpq, each value copied into one
// buffer. Returns the bytes of text read.
qint64 plainServerRead(Connection &connection);
// plainRead as the best of five, printed with the text it read; returns its seconds and, when asked,
// the bytes of text.
double measureBaseline(const QString &path, qint64 *textBytes = nullptr);

// Bytes the heap holds now, blocks the allocator mapped on their own included.
std::size_t heapInUse();

// Best wall time of `repeat` runs of `work`, in seconds.
double bestOf(int repeat, const std::function<void()> &work);

// Opens the student table of `connection` in `table`.
void openStudentTable(TableDataSet &table, Connection &connection);

// The heap that opening the student table of `connection` in `table` adds, the heap trimmed first.
std::size_t heapOfOpening(TableDataSet &table, Connection &connection);

// Best of 5 runs of a new record with a demo student's 43 values inserted and posted in the open
// `table`; each record is deleted again, which keeps the register as it was.
double insertPostSeconds(TableDataSet &table);

// The machine may have been busier at the start: a second baseline, printed as a ratio to the
// first, shows how steady it was.
void reportBaselineAgain(const QString &path, double baselineSeconds);

// Prints "name: ratio x baseline" in one aligned line.
void report(const char *name, double seconds, double baselineSeconds);

}  // namespace Bench
