#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace Bench {

// Every benchmark runs on the same register of this many demo students.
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

// Bytes the heap holds now, blocks the allocator mapped on their own included.
std::size_t heapInUse();

// Best wall time of `repeat` runs of `work`, in seconds.
double bestOf(int repeat, const std::function<void()> &work);

// Prints "name: ratio x baseline" in one aligned line.
void report(const char *name, double seconds, double baselineSeconds);

}  // namespace Bench
