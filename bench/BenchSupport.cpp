#include "bench/BenchSupport.h"

#include "records/StudentRecord.h"
#include "tools/DemoStudents.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace Bench {

void ensureDatabase(const QString &path, int count)
{
    if (!QFileInfo::exists(path))
        DemoStudents::createDemoDatabase(path, count);
}

qint64 plainRead(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open benchmark database");
    const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\"").arg(StudentRecord::tableName).toUtf8();
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    std::vector<std::vector<std::string>> rows;
    qint64 bytes = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> &row = rows.emplace_back();
        row.reserve(size_t(columns));
        for (int c = 0; c < columns; ++c) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            const int size = sqlite3_column_bytes(statement, c);
            row.emplace_back(text ? text : "", size_t(size));
            bytes += size;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return bytes;
}

double bestOf(int repeat, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

void report(const char *name, double seconds, double baselineSeconds)
{
    std::printf("%-40s %8.4f x baseline\n", name, seconds / baselineSeconds);
    std::fflush(stdout);
}

}  // namespace Bench
