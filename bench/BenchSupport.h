#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace Bench {

// A database of `count` demo students at `path`, made once and reused by later runs.
void ensureDatabase(const QString &path, int count);

// The baseline every benchmark is measured against: a plain sqlite3 read of every column of
// every row of the student table into memory. Returns the bytes of text read.
qint64 plainRead(const QString &path);

// Best wall time of `repeat` runs of `work`, in seconds.
double bestOf(int repeat, const std::function<void()> &work);

// Prints "name: ratio x baseline" in one aligned line.
void report(const char *name, double seconds, double baselineSeconds);

}  // namespace Bench
