// The list's actions on a register of 1,000,000 students once the table is read, each against its
// floor measured in the same run: the same work done by a plain loop over the same rows in memory
// (byte comparisons, a byte scan, collation keys sorted once). Where the floor is a constant (an
// index, a reversed view) the figure is in milliseconds, the bound being 10 ms.
// Usage: bench_actions [DATABASE [STUDENTS]]   (made on first use; default bench-1m.mdb, 1000000)
#include "bench/BenchSupport.h"
#include "records/dataset/StudentIdentity.h"
#include "records/dataset/TableDataSet.h"
#include "records/engines/Connection.h"
#include "records/engines/TableStorage.h"
#include "records/StudentRecord.h"
#include "tools/DemoStudents.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rounds = 5;

// The rows as a second reader holds them, for the floors: the data set's own are out of reach.
struct PlainRows {
    std::vector<PackedRow> rows;
    int field(const char16_t *name) const { return StudentRecord::fieldIndex(QString::fromUtf16(name)); }
};

// The places of the rows whose field holds exactly these bytes.
std::vector<std::uint32_t> plainEqual(const PlainRows &plain, int field, QByteArrayView bytes)
{
    std::vector<std::uint32_t> places;
    for (std::uint32_t row = 0; row < plain.rows.size(); ++row)
        if (plain.rows[row].utf8(field) == bytes)
            places.push_back(row);
    return places;
}

// Whether any field of any row holds these bytes.
bool plainScan(const PlainRows &plain, QByteArrayView bytes)
{
    bool found = false;
    for (const PackedRow &row : plain.rows)
        for (int field = 0; field < int(StudentRecord::fields.size()); ++field)
            found = found || row.utf8(field).indexOf(bytes) >= 0;
    // Kept although nobody reads it.
    asm volatile("" : : "r"(found) : "memory");
    return found;
}

std::vector<std::uint32_t> plainSort(const PlainRows &plain, int field)
{
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(plain.rows.size());
    for (const PackedRow &row : plain.rows)
        keys.push_back(collator.sortKey(QString::fromUtf8(row.utf8(field))));
    std::vector<std::uint32_t> places(plain.rows.size());
    for (std::uint32_t i = 0; i < places.size(); ++i)
        places[i] = i;
    std::stable_sort(places.begin(), places.end(), [&](auto a, auto b) { return keys[a].compare(keys[b]) < 0; });
    return places;
}

void ratio(const char *name, double seconds, double floor)
{
    const QByteArray padded = QString::fromUtf8(name).leftJustified(44).toUtf8();
    std::printf("%s %7.1f ms  %6.2f x its floor (%.1f ms)\n", padded.constData(), seconds * 1e3, seconds / floor, floor * 1e3);
    std::fflush(stdout);
}

void milliseconds(const char *name, double seconds)
{
    const QByteArray padded = QString::fromUtf8(name).leftJustified(44).toUtf8();
    std::printf("%s %7.2f ms  (bound 10 ms)\n", padded.constData(), seconds * 1e3);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = QFileInfo(app.arguments().value(1, QStringLiteral("bench-1m.mdb"))).absoluteFilePath();
    const int students = app.arguments().value(2, QStringLiteral("1000000")).toInt();
    if (!QFileInfo::exists(path))
        DemoStudents::createDemoDatabase(path, students);
    QDir::setCurrent(QFileInfo(path).absolutePath());

    Connection connection(QStringLiteral("bench"));
    connection.open(QFileInfo(path).fileName());
    TableDataSet table(QStringLiteral("TInfSt"));
    Bench::openStudentTable(table, connection);
    PlainRows plain{connection.tableStorage(StudentRecord::tableName)->readAll().rows};
    std::printf("%d students\n", table.recordCount());

    const int group = plain.field(u"Группа"), surname = plain.field(u"ФамилияСТ");
    int round = 0;
    const double filterFloor = Bench::bestOf(rounds, [&] {
        plainEqual(plain, group, ++round % 2 ? QByteArrayView("ПИ-21") : QByteArrayView("ЭК-22"));
    });
    ratio("filter by group", Bench::bestOf(rounds, [&] {
              table.setFilter(++round % 2 ? QStringLiteral("Группа='ПИ-21'") : QStringLiteral("Группа='ЭК-22'"));
          }), filterFloor);
    table.setFilter({});

    const QString absent = QStringLiteral("Несуществующая");
    ratio("«Поиск» of a surname not there", Bench::bestOf(rounds, [&] { table.locate(QStringLiteral("ФамилияСТ"), absent); }),
          Bench::bestOf(rounds, [&] { plainEqual(plain, surname, absent.toUtf8()); }));

    const QString nowhere = QStringLiteral("Щъщъщ");
    ratio("Ctrl+F of text in no field", Bench::bestOf(rounds, [&] { table.find(nowhere, TableDataSet::Direction::Forward); }),
          Bench::bestOf(rounds, [&] { plainScan(plain, nowhere.toUtf8()); }));

    const double sortFloor = Bench::bestOf(1, [&] { plainSort(plain, surname); });
    ratio("order by «Фамилия», first click", Bench::bestOf(1, [&] { table.setOrder(surname, false); }), sortFloor);
    bool descending = false;
    milliseconds("order by «Фамилия», reversed", Bench::bestOf(rounds, [&] { table.setOrder(surname, descending = !descending); }));

    const QString newcomer = StudentIdentity::of(absent, QStringLiteral("Анна"), QStringLiteral("01.09.2005"));
    ratio("the first duplicate check (makes the index)", Bench::bestOf(1, [&] { StudentIdentity::recordsOf(table, newcomer); }),
          filterFloor);
    milliseconds("the duplicate check of a save", Bench::bestOf(rounds, [&] { StudentIdentity::recordsOf(table, newcomer); }));

    // Another program's commit, read as the reader's thread reads it, taken in by the list's thread.
    Connection other(QStringLiteral("other"));
    other.open(path);
    std::unique_ptr<TableStorage> storage = connection.tableStorage(StudentRecord::tableName);
    FeedPosition position = table.readPosition().value_or(FeedPosition{});
    const qint64 key = table.value(table.recordCount() / 2, table.fieldIndex(StudentRecord::keyField))->toLongLong();
    std::vector<double> takes;
    for (int change = 0; change < rounds; ++change) {
        QSqlQuery(other.database())
            .exec(QStringLiteral("UPDATE %1 SET \"ФамилияСТ\" = 'Такт%2' WHERE \"Код\" = %3")
                      .arg(Schema::quoted(StudentRecord::tableName), QString::number(change), QString::number(key)));
        TableChanges changes = storage->readChanges(position);
        position = changes.position;
        QElapsedTimer clock;
        clock.start();
        table.takeChanges(changes);
        takes.push_back(clock.nsecsElapsed() / 1e9);
    }
    milliseconds("a remote change: the list's thread stalled", *std::min_element(takes.begin(), takes.end()));
    return 0;
}
