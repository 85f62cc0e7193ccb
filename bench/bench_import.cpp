// import-mdb on a Jet 4 table of 100,000 rows: the contained read (a child process, frames through
// a pipe) and the whole conversion, against the same table read by the Jet library in this process.
// Usage: bench_import [JETFILE TABLE]
// Without arguments it uses bench-jet-100k.mdb in the working folder, made on first use from the
// Jet test file V2000_test.mdb (ANKETA_JET_FIXTURES, or shared/fixtures/jet beside the checkout):
// its Table2 redefined as the 44 questionnaire fields (text columns, no indexes) and grown to
// 100,000 rows, so that the conversion writes every field.
#include "bench/BenchSupport.h"
#include "records/StudentRecord.h"
#include "tests/JetFixtureFiles.h"
#include "tools/Commands.h"
#include "tools/JetChildReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <array>
#include <cstdio>

namespace {

constexpr qsizetype pageSize = 4096;
constexpr int table2Definition = 30;  // the page of Table2's definition in V2000_test.mdb
constexpr int columnCount = int(StudentRecord::fields.size());
constexpr qsizetype headerSize = 63;       // of a Jet 4 table definition, before its index entries
constexpr qsizetype indexEntrySize = 12;
constexpr qsizetype columnEntrySize = 25;

QString rowValue(int row, int column)
{
    static const std::array<const char *, 6> surnames{"Иванов", "Петрова", "Сидоренко", "Кузнецова", "Смирнов", "Попова"};
    static const std::array<const char *, 6> words{"улица", "Ленина", "дом", "Рубцовск", "техникум", "заочная"};
    if (column == 0)
        return QString::number(row + 1);
    if (column % 7 == 3)
        return QStringLiteral("%1.%2.%3").arg(QString::number(1 + row % 28), QString::number(1 + row % 12),
                                             QString::number(1960 + row % 48));
    if (column % 5 == 1)
        return QString::fromUtf8(surnames[size_t(row + column) % surnames.size()]);
    return QString::fromUtf8(words[size_t(row * 7 + column) % words.size()]) + u' '
        + QString::fromUtf8(words[size_t(row + 3 * column) % words.size()]);
}

// One Jet 4 row: the column count, the texts (UCS-2), their offsets from last to first, the count
// of variable columns, and the mask of columns that have a value.
QByteArray jetRow(int row)
{
    QByteArray data(2, '\0');
    qToLittleEndian(quint16(columnCount), data.data());
    QList<quint16> offsets;
    QByteArray mask((columnCount + 7) / 8, '\0');
    for (int column = 0; column < columnCount; ++column) {
        offsets << quint16(data.size());
        const QString text = rowValue(row, column);
        data.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        mask[column / 8] = char(mask[column / 8] | (1 << (column % 8)));
    }
    offsets << quint16(data.size());
    for (qsizetype i = offsets.size() - 1; i >= 0; --i) {
        char bytes[2];
        qToLittleEndian(offsets[i], bytes);
        data.append(bytes, 2);
    }
    char count[2];
    qToLittleEndian(quint16(columnCount), count);
    return data + QByteArray(count, 2) + mask;
}

// Table2's definition page made that of a table of the questionnaire's fields, each a text column
// like Table2's first, without indexes; `rowCount` rows found through the usage map in row 0 of
// page `usagePage`.
QByteArray studentTableDefinition(const QByteArray &table2, int rowCount, int usagePage)
{
    QByteArray definition = table2.left(headerSize);
    const qsizetype indexes = qFromLittleEndian<qint32>(table2.constData() + 51);
    const QByteArray textColumn = table2.mid(headerSize + indexes * indexEntrySize, columnEntrySize);
    for (int column = 0; column < columnCount; ++column) {
        QByteArray entry = textColumn;
        entry[5] = char(column);                                  // its number
        qToLittleEndian(quint16(column), entry.data() + 7);       // among the variable columns
        qToLittleEndian(quint16(column), entry.data() + 9);       // in the row
        definition += entry;
    }
    for (int column = 0; column < columnCount; ++column) {
        const QString name = StudentRecord::fieldName(column);
        char size[2];
        qToLittleEndian(quint16(name.size() * 2), size);
        definition.append(size, 2).append(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
    }
    qToLittleEndian(quint32(0), definition.data() + 4);  // no continuation page
    qToLittleEndian(quint16(definition.size()), definition.data() + 8);
    qToLittleEndian(quint32(rowCount), definition.data() + 16);
    qToLittleEndian(quint16(columnCount), definition.data() + 43);  // variable columns
    qToLittleEndian(quint16(columnCount), definition.data() + 45);
    qToLittleEndian(quint32(0), definition.data() + 47);  // indexes
    qToLittleEndian(quint32(0), definition.data() + 51);
    qToLittleEndian(quint32(usagePage) << 8, definition.data() + 55);
    return definition + QByteArray(pageSize - definition.size(), '\0');
}

QByteArray page(char type)
{
    QByteArray bytes(pageSize, '\0');
    bytes[0] = type;
    bytes[1] = 1;
    return bytes;
}

// A data page of the table: its rows laid from the end of the page backwards.
QByteArray dataPage(const QList<QByteArray> &rows, int owner)
{
    QByteArray bytes = page(1);
    qToLittleEndian(quint32(owner), bytes.data() + 4);
    qToLittleEndian(quint16(rows.size()), bytes.data() + 12);
    qsizetype end = pageSize;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        end -= rows[i].size();
        bytes.replace(end, rows[i].size(), rows[i]);
        qToLittleEndian(quint16(end), bytes.data() + 14 + 2 * i);
    }
    qToLittleEndian(quint16(end - 14 - 2 * rows.size()), bytes.data() + 2);
    return bytes;
}

// Appends the rows' data pages, bitmap pages marking them and a usage map naming the bitmap pages,
// and puts the student table's definition in Table2's place.
void growStudentTable(const QString &source, const QString &path, int rowCount)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(source));
    QByteArray file = in.readAll();
    const int firstData = int(file.size() / pageSize);
    QList<QByteArray> rows;
    qsizetype used = 14;  // the page's header
    int pages = 0;
    const auto flush = [&] {
        file += dataPage(rows, table2Definition);
        ++pages;
        rows.clear();
        used = 14;
    };
    for (int row = 0; row < rowCount; ++row) {
        const QByteArray next = jetRow(row);
        if (used + 2 + next.size() > pageSize)
            flush();
        rows << next;
        used += 2 + next.size();
    }
    if (!rows.isEmpty())
        flush();
    const int lastData = firstData + pages - 1;
    const int pagesPerMap = int(pageSize - 4) * 8;
    const int firstMap = lastData + 1;
    const int maps = lastData / pagesPerMap + 1;
    for (int map = 0; map < maps; ++map) {
        QByteArray bitmap = page(5);
        for (int p = std::max(firstData, map * pagesPerMap); p <= std::min(lastData, (map + 1) * pagesPerMap - 1); ++p) {
            const int bit = p - map * pagesPerMap;
            bitmap[4 + bit / 8] = char(bitmap[4 + bit / 8] | (1 << (bit % 8)));
        }
        file += bitmap;
    }
    QByteArray usageMap(1, '\1');  // kind 1: the pages of bitmaps
    for (int map = 0; map < maps; ++map) {
        char number[4];
        qToLittleEndian(quint32(firstMap + map), number);
        usageMap.append(number, 4);
    }
    const int usagePage = firstMap + maps;
    file += dataPage({usageMap}, 0);
    file.replace(table2Definition * pageSize, pageSize,
                 studentTableDefinition(file.mid(table2Definition * pageSize, pageSize), rowCount, usagePage));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        qFatal("cannot write %s", qPrintable(path));
}

class Collector final : public JetTableReceiver {
public:
    TextTable table;
    void begin(const QStringList &columns, const QStringList &binaryColumns, qint64) override
    {
        table.columns = columns;
        table.binaryColumns = binaryColumns;
    }
    void row(const TextTable::Row &row) override { table.rows << row; }
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString path = app.arguments().value(1);
    const QString table = app.arguments().value(2, QStringLiteral("Table2"));
    if (path.isEmpty()) {
        path = QFileInfo(QStringLiteral("bench-jet-100k.mdb")).absoluteFilePath();
        if (!QFileInfo::exists(path)) {
            growStudentTable(jetFile(QStringLiteral(ANKETA_SOURCE_DIR), QStringLiteral("V2000_test.mdb")), path,
                             Bench::students);
        }
    }

    qint64 rows = 0;
    const double baseline = Bench::bestOf(3, [&] {
        Collector collector;
        readJetTable(path, table, collector);
        rows = collector.table.rows.size();
    });
    std::printf("baseline: the Jet library reading %lld rows of %s in this process (%.2f s, %.0f MB file)\n",
                rows, qPrintable(table), baseline, QFileInfo(path).size() / 1e6);
    Bench::report("read in a child process", Bench::bestOf(3, [&] { readJetTableContained(path, table); }), baseline);

    QTemporaryDir dir;
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    Bench::report("import-mdb into a new database", Bench::bestOf(1, [&] {
                      importMdbCommand({path, dir.filePath(QStringLiteral("new.mdb")), QStringLiteral("--table"), table},
                                       outStream, errStream);
                  }), baseline);
    return 0;
}
