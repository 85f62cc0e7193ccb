// The tool's commands for one group of 1,000 students in registers of 10,000, 100,000 and
// 1,000,000: print-pdf, export and print-list with --group, each against the floor measured in
// the same run, the group's rows read by the query with its condition alone (SQLite's C API, every
// value copied into one buffer). The same group should cost the same at any size.
// Usage: bench_groups [STUDENTS ...]   (registers bench-N.mdb made on first use; 10000 100000 1000000)
#include "bench/BenchSupport.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "tools/Commands.h"
#include "tools/DemoStudents.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

namespace {

const QString group = QStringLiteral("ТЕСТ-1000");
constexpr int groupSize = 1000;

// Runs SQL on the file and reads every value of what it gives into one buffer.
qint64 query(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    Bench::ValueBuffer values;
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            values.take(value ? value : "", std::size_t(sqlite3_column_bytes(statement, c)));
        }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values.bytes();
}

// The register of this many students, with the first 1,000 moved into the benchmark's group.
QString registerOf(int students)
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("bench-%1.mdb").arg(students));
    if (!QFileInfo::exists(path))
        DemoStudents::createDemoDatabase(path, students);
    const QString table = Schema::quoted(StudentRecord::tableName);
    query(path, QStringLiteral("UPDATE %1 SET \"Группа\" = '%2' WHERE \"Код\" IN (SELECT \"Код\" FROM %1 ORDER BY \"Код\" LIMIT %3)")
                    .arg(table, group, QString::number(groupSize)));
    return path;
}

void ratio(const char *name, double seconds, double floor)
{
    std::printf("  %-28s %8.3f s  %7.1f x the query\n", name, seconds, seconds / floor);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStringList sizes = app.arguments().mid(1);
    if (sizes.isEmpty())
        sizes = {QStringLiteral("10000"), QStringLiteral("100000"), QStringLiteral("1000000")};
    for (const QString &size : sizes) {
        const QString path = registerOf(size.toInt());
        const double floor = Bench::bestOf(5, [&] {
            query(path, QStringLiteral("SELECT * FROM %1 WHERE \"Группа\" = '%2'").arg(Schema::quoted(StudentRecord::tableName), group));
        });
        std::printf("%s students: the group's query alone %.3f s\n", qPrintable(size), floor);
        QString output, errors;
        QTextStream out(&output), err(&errors);
        const auto run = [&](int (*command)(const QStringList &, QTextStream &, QTextStream &), const QString &file) {
            return Bench::bestOf(3, [&] {
                QFile::remove(file);
                if (command({path, file, QStringLiteral("--group"), group}, out, err) != 0)
                    throw std::runtime_error(errors.toStdString());
            });
        };
        ratio("print-pdf --group", run(printPdfCommand, QStringLiteral("bench-group.pdf")), floor);
        ratio("export --group (csv)", run(exportCommand, QStringLiteral("bench-group.csv")), floor);
        ratio("print-list --group", run(printListCommand, QStringLiteral("bench-list.pdf")), floor);
    }
    return 0;
}
