// Bringing the old program's Jet database over: the reader, the mapping onto the fields, the command.
#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/UserFacingError.h"
#include "records/StudentRecord.h"
#include "tests/JetFixtures.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "tools/Commands.h"
#include "tools/FilledDatabase.h"
#include "tools/JetChildReader.h"
#include "tools/StudentImport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSqlQuery>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <random>

#include <sys/resource.h>

using Values = QList<std::optional<QString>>;
// Lets the limits be a column of test data, read back with QFETCH. It specialises a Qt template,
// so it has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(JetReadLimits)

namespace {

// A relative name: a test that opens or writes it directly first makes its temporary folder the
// working directory.
const QString studentFile = QStringLiteral("БД Анкета.mdb");

// Reads under the default limits and keeps only the table. A failure arrives as a JetError
// exception, so an empty result means an empty table and not an unreadable file.
TextTable readTable(const QString &path, const QString &tableName)
{
    return readJetTableContained(path, tableName).table;
}

// The stored header is the plain one XORed with a fixed stream, so XORing the password's bytes
// into the stored password area sets it, as the desktop's "set database password" did.
QByteArray withPassword(QByteArray file, const QByteArray &passwordBytes)
{
    // Example: an unset password byte is stored as 0 ^ s = s, where s is the stream's byte. XORing
    // p into it stores s ^ p, which the reader's own XOR with s turns back into p. This sets the
    // password as given only if the source file has none. The array is taken by value, so the
    // caller's copy stays as it was.
    for (qsizetype i = 0; i < passwordBytes.size(); ++i)
        file[0x42 + i] = char(file[0x42 + i] ^ passwordBytes[i]);
    return file;
}

QByteArray ucs2(const QString &text)
{
    // Two bytes for each UTF-16 unit, in the machine's byte order, so «секрет» gives 12 bytes. Jet
    // 4 keeps the password in this form, while the Jet 3 case passes one byte per letter. The
    // constructor copies the bytes, so the result outlives the text.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Wraps each text as a value that is there, even an empty one, so expected rows can be written as
// plain lists of strings. A missing value has to be written as std::nullopt by hand.
Values present(const QStringList &texts)
{
    Values values;
    for (const QString &text : texts)
        values << text;
    return values;
}

// Finds a value by the field's exact name, letter case included. An optional without a value means
// the row has none for that field, which is not the same as empty text.
std::optional<QString> field(const StudentRow &row, const QString &name)
{
    // The loop starts at 1 because values leaves out field 0: the key is held apart in row.key.
    // Field i is therefore values[i - 1].
    for (size_t i = 1; i < StudentRecord::fields.size(); ++i) {
        if (StudentRecord::fieldName(int(i)) == name)
            return row.values[i - 1];
    }
    // A misspelt name ends the run at once. Returning std::nullopt instead would look like a field
    // without a value and could let a wrong check pass.
    qFatal("no field %s", qPrintable(name));
}

struct CommandRun {
    int exitCode;
    QString out;
    QString err;
};

// Runs the command inside the test process, with its two output streams collected in strings. It
// therefore works in the test's own working directory, where runTool starts the built program in a
// folder given to it.
CommandRun runImport(const QStringList &arguments)
{
    CommandRun run;
    QTextStream out(&run.out), err(&run.err);
    run.exitCode = importMdbCommand(arguments, out, err);
    return run;
}

QStringList entries(const QString &folder)
{
    // Hidden entries are included so that a leftover temporary file with a leading dot is noticed.
    // Sorting by name makes lists taken before and after a run comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Builds a frame by hand, without the checks of the real writers, so that malformed ones can be
// made: a kind byte, the payload's length in four bytes with the lowest first, then the payload.
// Kind 2 with the single byte 02 gives 02 01 00 00 00 02.
QByteArray rawFrame(quint8 kind, const QByteArray &payload)
{
    QByteArray frame(5, '\0');
    frame[0] = char(kind);
    qToLittleEndian(quint32(payload.size()), frame.data() + 1);
    return frame + payload;
}

// Jet 3 pages are 2 KB, Jet 4 pages 4 KB.
struct StructurePages {
    // Where the table descriptions lie in one test file. A page starts at its number times
    // pageSize: page 18 of the Jet 3 file at 18 * 2048 = 36864.
    const char *file;
    qsizetype pageSize;
    std::array<int, 4> pages;  // the catalogue's definition and data, Table1's definition and data
};
// The page numbers belong to these very files. If a fixture is replaced they have to be found
// again, or the random changes land in pages of another kind.
constexpr std::array<StructurePages, 2> structurePages{{
    {"V1997_test.mdb", 2048, {2, 18, 29, 31}},
    {"V2000_test.mdb", 4096, {2, 14, 24, 27}},
}};

}  // namespace

// Follows the import from its inside out: the table reader that works in a child process, the text
// conversions, the frames the child sends, the mapping onto the student fields, and last the whole
// command. A slot ending in _data supplies the rows for the slot of the same name. Tests that need
// Jet files ask for the fixtures first.
class ImportMdbTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readerGivesTheKnownValuesOfTable1_data()
    {
        REQUIRE_JET_FIXTURES();
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("firstRow");  // the two rows come in the opposite order in Jet 3
        QTest::newRow("Jet 4") << QStringLiteral("V2000_test.mdb") << 0;
        QTest::newRow("Jet 3") << QStringLiteral("V1997_test.mdb") << 1;
    }

    // The same two records are held in both formats and must read alike. Their order is the only
    // difference: firstRow is the index of the record with the long values, and 1 - firstRow is
    // the other.
    void readerGivesTheKnownValuesOfTable1()
    {
        QFETCH(QString, file);
        QFETCH(int, firstRow);
        const TextTable table = readTable(jetFile(file), QStringLiteral("Table1"));
        QCOMPARE(table.columns, QString("A B C D E F G H I").split(u' '));
        QVERIFY(table.binaryColumns.isEmpty());
        QCOMPARE(table.rows.size(), 2);
        // One value of each column, as text in Russian form: a decimal comma, day before month in
        // dates, and Да or Нет for a boolean.
        QCOMPARE(table.rows[firstRow],
                 present({"abcdefg", "hijklmnop", "2", "222", "333333333", "444,555", "21.09.1974", "3,5", "Да"}));
        QCOMPARE(table.rows[1 - firstRow], present({"a", "b", "0", "0", "0", "0", "12.12.1981", "0", "Нет"}));
    }

    // Checks a wide table's 89 column names and their order. What its rows hold is not looked at.
    void readerGivesEveryColumnOfTable2()
    {
        REQUIRE_JET_FIXTURES();
        const TextTable table = readTable(jetFile(QStringLiteral("V2000_test.mdb")), QStringLiteral("Table2"));
        QStringList expected;
        for (int i = 1; i <= 89; ++i)
            expected << QStringLiteral("column%1").arg(i);
        QCOMPARE(table.columns, expected);
    }

    void readerGivesDecimals()
    {
        REQUIRE_JET_FIXTURES();
        const TextTable table = readTable(jetFile(QStringLiteral("V2003_numeric.mdb")), QStringLiteral("test"));
        QVERIFY(!table.rows.isEmpty());
        // Only the first row is compared. Its zeros, its negative number and its whole numbers
        // must come without a trailing comma or padding.
        QCOMPARE(table.rows[0], present({"some data", "1", "0", "0", "4", "-1", "1"}));
    }

    // Values the test files do not hold, through the same conversions.
    void valuesReadAsTheDesktopShowedThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A Jet date is a count of days from 30.12.1899 with the time of day as its fraction:
        // 27293 days lead to 21.09.1974. At midnight exactly the time is left out.
        QTest::newRow("date at midnight") << JetText::dateTime(27293.0) << "21.09.1974";
        // 0.75 of a day is 18 hours.
        QTest::newRow("date with time") << JetText::dateTime(27293.75) << "21.09.1974 18:00:00";
        // The hour has no leading zero, though minutes and seconds keep theirs: 9:05:00.
        QTest::newRow("time before ten") << JetText::dateTime(27293.0 + 9.0 / 24 + 5.0 / 1440) << "21.09.1974 9:05:00";
        // The fraction is less than a thousandth of a second short of midnight. Rounded to whole
        // seconds it is a full day, so the date must move on by one; otherwise the time would read
        // 24:00:00 or fall back to the start of the 21st.
        QTest::newRow("rounded to the next day") << JetText::dateTime(27293.999999999) << "22.09.1974";
        // In a negative date the whole part counts days backwards but the fraction still counts
        // forward: -1 is 29.12.1899 and 0.25 is 6:00. Plain addition of -1.25 days would give
        // 28.12.1899 18:00:00.
        QTest::newRow("before 1899, time counts forward") << JetText::dateTime(-1.25) << "29.12.1899 6:00:00";
        QTest::newRow("zero date") << JetText::dateTime(0.0) << "30.12.1899";
        // As a double the sum is 0.30000000000000004. Fifteen significant digits round the tail
        // away.
        QTest::newRow("double") << JetText::number(0.1 + 0.2, 15) << "0,3";
        QTest::newRow("negative double") << JetText::number(-2.5, 15) << "-2,5";
        // A single widened to a double is 0.10000000149..., so it is shown with 7 digits, which is
        // about what a single holds.
        QTest::newRow("single") << JetText::number(double(0.1f), 7) << "0,1";
        // Currency is a whole number of ten-thousandths: 35000 / 10000 = 3,5, and trailing zeros
        // are dropped.
        QTest::newRow("currency fraction") << JetText::currency(35000) << "3,5";
        QTest::newRow("currency negative") << JetText::currency(-1) << "-0,0001";
        QTest::newRow("currency whole") << JetText::currency(450000000) << "45000";
        // The magnitude of this number, 9223372036854775808, does not fit in qint64. A conversion
        // that first negates the value would overflow here.
        QTest::newRow("currency smallest") << JetText::currency(std::numeric_limits<qint64>::min())
                                           << "-922337203685477,5808";
        // The 17 bytes are a sign byte, 80 for negative, and a 128-bit magnitude in four words.
        // The highest word comes first, but within a word the lowest byte does. In the next row
        // the last word 39300000 is 0x3039 = 12345, and scale 2 makes it 123,45.
        const auto decimal = [](const char *hex, int scale) {
            return JetText::decimal(QByteArray::fromHex(hex), scale);
        };
        QTest::newRow("decimal scaled") << decimal("0000000000000000000000000039300000", 2) << "123,45";
        // The magnitude 5 has fewer digits than its scale of 3, so zeros have to be put in before
        // it: 0,005 and not ,5.
        QTest::newRow("decimal below one") << decimal("8000000000000000000000000005000000", 3) << "-0,005";
        // The sign byte is set but the magnitude is zero: no minus may be shown.
        QTest::newRow("decimal negative zero") << decimal("8000000000000000000000000000000000", 2) << "0";
        // Only the second word is set, to 1, and it stands above two 32-bit words. The value is 2
        // to the power 64, more than any 64-bit integer holds.
        QTest::newRow("decimal high words") << decimal("0000000000010000000000000000000000", 0) << "18446744073709551616";
        QTest::newRow("boolean") << JetText::boolean(true) + JetText::boolean(false) << "ДаНет";
    }

    // The conversions have already run while the data rows were built, so only the texts are left
    // to compare.
    void valuesReadAsTheDesktopShowedThem()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void readerRefusesWhatItCannotRead_data()
    {
        REQUIRE_JET_FIXTURES();
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("expected");
        const QByteArray jet4 = contentOf(jetFile(QStringLiteral("V2000_test.mdb")));
        const QByteArray jet3 = contentOf(jetFile(QStringLiteral("V1997_test.mdb")));
        QTemporaryDir dir;
        const QString sqlite = dir.filePath(QStringLiteral("s.db"));
        // A database of this program is created only for its bytes. The temporary folder goes when
        // this function returns, so the row keeps the content and not the path.
        Schema::createStudentDatabase(sqlite);
        const QString table1 = QStringLiteral("Table1");
        QTest::newRow("missing") << QByteArray() << table1 << "не найден";
        QTest::newRow("not Jet") << QByteArray(8192, 'x') << table1 << "не является базой данных Jet";
        QTest::newRow("already converted") << contentOf(sqlite) << table1 << "уже является базой данных этой программы";
        // The header is whole, so the file is still recognised as Jet and must be called damaged,
        // not foreign. The cut also falls inside a page: 100000 is not a multiple of 4096.
        QTest::newRow("cut off") << jet4.left(100000) << table1 << "повреждён";
        // The first 0x18 bytes stay, so the file is still taken for Jet. The wiped range runs to
        // 0x98 and covers the password area at 0x42, yet the message must speak of damage and not
        // of a password.
        QTest::newRow("header wiped") << QByteArray(jet4).replace(0x18, 128, QByteArray(128, '\xFF')) << table1
                                      << "повреждён";
        // The password has to be recognised in both formats, which differ in the width of its
        // letters: two bytes each here, one in the next row.
        QTest::newRow("password, Jet 4") << withPassword(jet4, ucs2(QStringLiteral("секрет"))) << table1 << "паролем";
        QTest::newRow("password, Jet 3") << withPassword(jet3, QByteArrayLiteral("secret")) << table1 << "паролем";
        QTest::newRow("no such table") << contentOf(jetFile(QStringLiteral("V2000_empty.mdb")))
                                       << QStringLiteral("ИформацияОСтуденте") << "нет таблицы «ИформацияОСтуденте»";
        // When the wanted table is missing, the message lists those the file does have, so the
        // user can name one with --table.
        QTest::newRow("other tables named") << jet4 << QStringLiteral("Студенты") << "«Table1», «Table2»";
    }

    void readerRefusesWhatItCannotRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, table);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.mdb"));
        // Empty content stands for a file that does not exist, so nothing is written and the path
        // leads nowhere.
        if (!content.isEmpty())
            writeFile(path, content);
        try {
            readTable(path, table);
            QFAIL("the file was read");
        } catch (const JetError &e) {
            // Each refusal must give its own reason and, by the next check, the path of the file,
            // so that neither a general message nor one for another cause passes.
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
    }

    // What the child sends arrives whole, however the pipe splits it.
    void framesCarryTheTable()
    {
        namespace Frames = JetTableFrames;
        // The %1 and %2 in names and values would be replaced if any text on the way were used as
        // a pattern for QString::arg. They must arrive as they are.
        const QStringList columns{QStringLiteral("Код"), QStringLiteral("Имя %1")};
        // The rows cover the kinds of value that are easily confused or broken: none, empty text,
        // and a text of 100000 Cyrillic letters, which is 200000 bytes in UTF-8 and so spans very
        // many pieces.
        const QList<TextTable::Row> rows{{QStringLiteral("1"), std::nullopt},
                                         {QStringLiteral("%2"), QStringLiteral("")},
                                         {QString(100000, u'Ж'), QStringLiteral("x")}};
        // The header announces 2 rows though 3 follow: the announced number serves progress only
        // and is not held against the rows that come.
        QByteArray stream = Frames::header(columns, {QStringLiteral("Фото")}, 2);
        for (const TextTable::Row &row : rows)
            stream += Frames::row(row);
        stream += Frames::end(rows.size());

        QList<QPair<qint64, qint64>> progress;
        Frames::Reader reader(1 << 20, [&](qint64 done, qint64 total) { progress << qMakePair(done, total); });
        // Pieces of 7 bytes do not line up with frames, so the 5-byte frame heads, the lengths and
        // the two-byte letters are split at many places. The reader may not report the end before
        // the last piece is in, and std::min shortens that piece to what is left.
        for (qsizetype at = 0; at < stream.size(); at += 7) {
            QVERIFY(!reader.finished());
            reader.feed(QByteArrayView(stream).sliced(at, std::min<qsizetype>(7, stream.size() - at)));
        }
        QVERIFY(reader.finished());
        QVERIFY(!reader.failure());
        const TextTable table = reader.takeTable();
        QCOMPARE(table.columns, columns);
        QCOMPARE(table.binaryColumns, QStringList{QStringLiteral("Фото")});
        QCOMPARE(table.rows, rows);
        // The comparison above cannot tell a null string from an empty one, since Qt treats them
        // as equal. Here the text must be empty without being null.
        QVERIFY(!table.rows[1][1]->isNull());
        // The total is raised when more rows come than were announced: after the third row it is 3
        // of 3, not 3 of 2.
        QCOMPARE(progress, (QList<QPair<qint64, qint64>>{{1, 2}, {2, 2}, {3, 3}}));

        // A failure may come first, with no header before it. It finishes the stream, and its text
        // is delivered word for word.
        Frames::Reader refused(1 << 20);
        refused.feed(Frames::failure(QStringLiteral("Файл «%1» не найден")));
        QVERIFY(refused.finished());
        QCOMPARE(refused.failure(), QStringLiteral("Файл «%1» не найден"));
    }

    void malformedFramesAreRefused_data()
    {
        namespace Frames = JetTableFrames;
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qint64>("fileSize");
        // A correct header with one column. Put before a bad frame, it makes sure that the refusal
        // is due to that frame and not to a missing header.
        const QByteArray one = Frames::header({QStringLiteral("a")}, {}, 1);
        // The marker 01 means text, and the four bytes after it are its length, here 1. The row
        // below adds FF as that one byte, which is never valid in UTF-8.
        const QByteArray text = QByteArrayLiteral("\x01\x01\x00\x00\x00");  // a value: text of one byte, then the byte
        const qint64 size = 1 << 20;
        QTest::newRow("unknown kind") << rawFrame(9, {}) << size;
        QTest::newRow("row before the header") << Frames::row({QStringLiteral("x")}) << size;
        QTest::newRow("end before the header") << Frames::end(0) << size;
        QTest::newRow("second header") << one + one << size;
        QTest::newRow("too few values") << Frames::header({QStringLiteral("a"), QStringLiteral("b")}, {}, 1)
                                               + Frames::row({QStringLiteral("x")}) << size;
        QTest::newRow("too many values") << one + Frames::row({QStringLiteral("x"), QStringLiteral("y")}) << size;
        // Kind 2 is a row. Its value starts with 02, which is not a known marker.
        QTest::newRow("value neither text nor none") << one + rawFrame(2, QByteArrayLiteral("\x02")) << size;
        QTest::newRow("text not UTF-8") << one + rawFrame(2, text + '\xFF') << size;
        // The value claims 9 bytes but the frame holds only 2 more. Reading on would take bytes
        // from beyond the frame.
        QTest::newRow("text longer than its frame") << one + rawFrame(2, QByteArrayLiteral("\x01\x09\x00\x00\x00xy")) << size;
        // The four length bytes are overwritten to read 0x04000001, that is 67108865 bytes, and no
        // payload follows. The reader has to refuse on the length alone instead of waiting for the
        // rest or making room for it.
        QTest::newRow("frame larger than any sent") << one + rawFrame(2, {}).replace(1, 4, QByteArrayLiteral("\x01\x00\x00\x04"))
                                                    << size;
        QTest::newRow("negative row count") << Frames::header({QStringLiteral("a")}, {}, -1) << size;
        QTest::newRow("empty column name") << Frames::header({QString()}, {}, 0) << size;
        QStringList many;
        for (int i = 0; i < 200; ++i)
            many << QStringLiteral("c%1").arg(i);
        // The 200 names are sent twice, as text columns and as binary ones. Each list alone would
        // be within Jet's 255 columns; together they are 400.
        QTest::newRow("more columns than a table holds") << Frames::header(many, many, 0) << size;
        // The size of the file, 10 bytes here, bounds how many rows are believed, so a child gone
        // wrong cannot send rows for ever.
        QTest::newRow("more rows than the file holds")
            << one + Frames::row({QStringLiteral("x")}) + Frames::row({QStringLiteral("y")}) + Frames::row({QStringLiteral("z")})
            << qint64(10);
        // One row was sent but the end counts 2, so a row lost on the way does not go unnoticed.
        QTest::newRow("end counting other rows") << one + Frames::row({QStringLiteral("x")}) + Frames::end(2) << size;
        QTest::newRow("bytes after the end") << one + Frames::end(0) + QByteArrayLiteral("\x03") << size;
        QTest::newRow("failure without a message") << Frames::failure(QString()) << size;
    }

    void malformedFramesAreRefused()
    {
        QFETCH(QByteArray, stream);
        QFETCH(qint64, fileSize);
        JetTableFrames::Reader reader(fileSize);
        // The whole stream goes in with one call, so the reader must find the fault while it is
        // being fed, not later when the table is taken.
        QVERIFY_THROWS_EXCEPTION(JetTableFrames::MalformedError, reader.feed(stream));
    }

    // Damaged files, read by the tool itself: each is refused by name or read through, in bounded
    // time, printing a few lines rather than the library's flood; a refused one leaves nothing
    // behind, and the file stays as it was.
    void damagedFileIsRefusedOrRead_data()
    {
        REQUIRE_JET_FIXTURES();
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("damageShows");  // the Jet library loops or crashes on it
        const QByteArray jet3 = contentOf(jetFile(QStringLiteral("V1997_test.mdb")));
        // Cuts of 94208 to 100352 bytes, on page borders. For these the outcome is known, so the
        // tool must report damage; a successful read does not count.
        for (int pages = 46; pages <= 49; ++pages)  // the library loops reading the catalogue
            QTest::addRow("Jet 3 cut to %d of 58 pages", pages) << jet3.left(pages * 2048) << true;
        QByteArray crashing = jet3;
        // 0x1023 is 4131 = 2 * 2048 + 35: byte 35 of page 2, the first entry of the Jet 3 row in
        // structurePages.
        crashing[0x1023] = char(0xB1);  // in the catalogue's definition
        QTest::newRow("Jet 3 catalogue byte that crashes the library") << crashing << true;

        // Seeded changes of a few bytes in the pages that describe the tables.
        std::mt19937 random(20241);  // the engine's output is the same everywhere
        for (const StructurePages &source : structurePages) {
            const QByteArray original = contentOf(jetFile(QString::fromLatin1(source.file)));
            // 24 changed copies of each of the two files, 48 cases, each with 1 to 8 bytes
            // overwritten.
            for (int n = 0; n < 24; ++n) {
                QByteArray changed = original;
                QStringList changes;
                for (int count = 1 + int(random() % 8); count > 0; --count) {
                    // One of the four pages, times the page size, plus an offset within the page.
                    // Page 18 of the Jet 3 file with offset 5 gives 36864 + 5 = 36869.
                    const qsizetype at = source.pages[random() % source.pages.size()] * source.pageSize
                        + qsizetype(random() % quint32(source.pageSize));
                    // The new value may happen to equal the old one, and many bytes matter little.
                    // These rows therefore do not say whether damage shows, and either outcome is
                    // accepted.
                    changed[at] = char(random() % 256);
                    changes << QStringLiteral("%1=%2").arg(QString::number(at, 16), QString::number(quint8(changed[at]), 16));
                }
                // The row's name lists each change as position=value in hexadecimal, for example
                // 9005=b1, so a failing case can be rebuilt by hand from the test's output.
                QTest::addRow("%s %s", source.file, qPrintable(changes.join(u' '))) << changed << false;
            }
        }
    }

    void damagedFileIsRefusedOrRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, damageShows);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("old.mdb")), content);
        // The built tool is run as a separate program, so that a crash or an endless loop in
        // reading shows as its exit code, its time and its output, and does not take the test
        // down.
        const ToolRun run = runTool(dir.path(), {QStringLiteral("import-mdb"), QStringLiteral("old.mdb"),
                                                 QStringLiteral("new.mdb"), QStringLiteral("--table"), QStringLiteral("Table1")});
        QVERIFY2(run.err.size() < 4000, qPrintable(run.err.left(4000)));
        QVERIFY2(run.milliseconds < 40000, qPrintable(QString::number(run.milliseconds)));
        QVERIFY(contentOf(dir.filePath(QStringLiteral("old.mdb"))) == content);
        // For the known cases the right exit code is not enough: the message must call this file
        // damaged.
        if (damageShows)
            QVERIFY2(run.exitCode == 1 && run.err.contains(QStringLiteral("Файл «old.mdb» повреждён")), qPrintable(run.err));
        if (run.exitCode == 0) {
            // The destination has a name of its own, so a successful run adds that one file. There
            // is no backup, and no temporary file may remain.
            QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("new.mdb"), QStringLiteral("old.mdb")}));
        } else {
            // Exit code 1 is a reported failure. Any other code, such as that of a crashed tool,
            // fails here.
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(QStringLiteral("«old.mdb»")), qPrintable(run.err));
            QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("old.mdb")});
        }
    }

    // A child held to limits it cannot keep is stopped, and the file called damaged.
    void childBeyondItsLimitsIsStopped_data()
    {
        REQUIRE_JET_FIXTURES();
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<JetReadLimits>("limits");
        QTest::addColumn<QString>("expected");
        using std::chrono::seconds;
        // The wall-clock case uses an intact file on purpose: its reading is cut short by the
        // limit alone, not by anything in the content.
        const QByteArray jet3 = contentOf(jetFile(QStringLiteral("V1997_test.mdb")));
        // The library's loop on this one takes memory as fast as time: stopped long before a minute.
        QTest::newRow("memory") << loopingJet() << JetReadLimits{seconds(60), 32 << 20, seconds(120)}
                                << "его чтение";
        // With no seconds allowed on the clock the child is late from the start. The other two
        // limits are wide enough not to be reached first.
        QTest::newRow("wall-clock time") << jet3 << JetReadLimits{seconds(10), 1 << 30, seconds(0)}
                                         << "его чтение не закончилось за 0 с";
    }

    void childBeyondItsLimitsIsStopped()
    {
        QFETCH(QByteArray, content);
        QFETCH(JetReadLimits, limits);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.mdb"));
        writeFile(path, content);
        QElapsedTimer timer;
        timer.start();
        try {
            readJetTableContained(path, QStringLiteral("Table1"), {}, limits);
            QFAIL("the file was read");
        } catch (const JetError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("повреждён")) && e.message().contains(expected),
                     qPrintable(e.message()));
        }
        // 20 s is well under the 60 and 120 s allowed in the memory case, so passing shows that it
        // was the 32 MB that stopped the child, not a clock.
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    }

    // Padding raises no limit: the looping file grown to 200 MB (with zeros, sparse on disk) is
    // stopped as soon as the small one, having taken no more memory.
    void paddedLoopingFileIsStoppedAsSoon()
    {
        REQUIRE_JET_FIXTURES();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.mdb"));
        writeFile(path, loopingJet());
        // resize() lengthens the file to 200 * 1048576 = 209715200 bytes. A limit that grew with
        // the file's size would let the loop run on much longer.
        QVERIFY(QFile::resize(path, 200 << 20));
        // The total CPU time, user and system, of children that have ended and been waited for. It
        // covers the whole test process so far, so only the difference of two readings belongs to
        // one call, and the child must have been waited for before the second.
        const auto childCpuMilliseconds = [] {
            rusage usage;
            ::getrusage(RUSAGE_CHILDREN, &usage);
            const auto ms = [](const timeval &time) { return qint64(time.tv_sec) * 1000 + time.tv_usec / 1000; };
            return ms(usage.ru_utime) + ms(usage.ru_stime);
        };
        const qint64 cpuBefore = childCpuMilliseconds();
        QElapsedTimer timer;
        timer.start();
        try {
            // Runs under the default limits, since those are what padding must not raise.
            readJetTableContained(path, QStringLiteral("Table1"));
            QFAIL("the file was read");
        } catch (const JetError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("повреждён")), qPrintable(e.message()));
        }
        const qint64 cpu = childCpuMilliseconds() - cpuBefore;
        // Unpadded it takes 2 s, padded without a cap 17 s and 1 GB; a busy machine stretches both.
        QVERIFY2(cpu < 12000, qPrintable(QString::number(cpu)));
        // The elapsed time is checked as well, because a child that waits or sleeps uses no CPU
        // time and would pass the check above.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        // The largest resident size of any child this test has waited for, in kilobytes.
        rusage usage;
        ::getrusage(RUSAGE_CHILDREN, &usage);
        // This is a maximum, not a sum, so no earlier reading can be subtracted, and children of
        // earlier tests count too. 512 * 1024 kilobytes is 512 MB, half of what the uncapped loop
        // took.
        QVERIFY2(usage.ru_maxrss < 512 * 1024, qPrintable(QString::number(usage.ru_maxrss)));
    }

    // Table1 read from the Jet file, with some columns renamed to fields and rows added in memory:
    // matching, foreign and nearly matching columns; a duplicate and a missing key; no value,
    // empty text and a text longer than its field.
    void mappingOntoTheFields()
    {
        REQUIRE_JET_FIXTURES();
        TextTable source = readTable(jetFile(QStringLiteral("V2000_test.mdb")), QStringLiteral("Table1"));
        source.columns = QString("ФамилияСТ Группа C ДетиСТ Код F ДатаРождСТ Оплачено I").split(u' ');
        source.binaryColumns << QStringLiteral("Фото");
        // The three added rows start as copies of the second record, whose key is 0. This one
        // keeps the key and so repeats it; the next two replace it with no value and with a text.
        TextTable::Row duplicate = source.rows[1];
        duplicate[0] = QString(60, u'Ж');
        duplicate[1] = std::nullopt;
        TextTable::Row keyless = source.rows[1];
        // Empty text, beside the missing value in the row above: the two must stay apart through
        // the mapping and in the database.
        keyless[0] = QStringLiteral("");
        keyless[4] = std::nullopt;
        TextTable::Row textKey = source.rows[1];
        textKey[4] = QStringLiteral("7а");
        source.rows << duplicate << keyless << textKey;

        const StudentImport imported = mapOntoStudentFields(source);
        // Names are matched with their letter case, so ДетиСТ is not copied. The copied columns
        // are listed in the order of the source.
        QCOMPARE(imported.copiedColumns, QString("ФамилияСТ Группа Код ДатаРождСТ Оплачено").split(u' '));
        QCOMPARE(imported.rows.size(), size_t(5));
        const StudentRow &first = imported.rows[0];
        QCOMPARE(first.key, 333333333);
        QCOMPARE(field(first, QStringLiteral("ФамилияСТ")), QStringLiteral("abcdefg"));
        QCOMPARE(field(first, QStringLiteral("Группа")), QStringLiteral("hijklmnop"));
        QCOMPARE(field(first, QStringLiteral("ДатаРождСТ")), QStringLiteral("21.09.1974"));
        QCOMPARE(field(first, QStringLiteral("Оплачено")), QStringLiteral("3,5"));
        QCOMPARE(field(first, QStringLiteral("ДетиСт")), std::nullopt);
        // Zero is a key like any other and is kept by the first row that has it.
        QCOMPARE(imported.rows[1].key, 0);
        // New keys go above the highest one kept, in the order of the rows: 333333333 is the
        // highest, so the repeated, the missing and the unreadable key become 333333334, 333333335
        // and 333333336.
        QCOMPARE(imported.rows[2].key, 333333334);
        // A text over the field's length is taken whole, all 60 letters. The user gets a warning
        // about it, and nothing is cut.
        QCOMPARE(field(imported.rows[2], QStringLiteral("ФамилияСТ")), QString(60, u'Ж'));
        QCOMPARE(field(imported.rows[2], QStringLiteral("Группа")), std::nullopt);
        QCOMPARE(imported.rows[3].key, 333333335);
        QCOMPARE(field(imported.rows[3], QStringLiteral("ФамилияСТ")), QStringLiteral(""));
        QCOMPARE(imported.rows[4].key, 333333336);

        const QString warnings = imported.warnings.join(u'\n');
        // The warnings number the records from 1, so imported.rows[2] is «запись 3». Each replaced
        // key is given with its reason and the new one, so that the user can find the row.
        for (const char *expected : {"«C», «ДетиСТ» (поле называется «ДетиСт»), «F», «I»", "двоичными данными не перенесены: «Фото»",
                                     "нет полей «ИмяСТ»", "запись 3 (код 0 повторяется) → 333333334",
                                     "запись 4 (без кода) → 333333335", "запись 5 (код «7а» не целое число) → 333333336",
                                     "«ФамилияСТ»: текст длиннее 50 знаков в записях с кодами 333333334"})
            QVERIFY2(warnings.contains(QString::fromUtf8(expected)), qPrintable(warnings));
        // The key column is used, so it may not be named among the columns left behind.
        QVERIFY2(!warnings.contains(QStringLiteral("«Код»")), qPrintable(warnings));

        // Stored as mapped; the database's next key comes after the imported ones.
        QTemporaryDir dir;
        const QString path = dir.filePath(studentFile);
        createFilledDatabase(path, imported.rows, QStringLiteral("теста"));
        // Needed because the connection is opened by the relative name. Locals go in reverse
        // order, so the query and the connection are gone before the working directory changes
        // back and the folder is removed.
        WorkingDirectory cwd(dir.path());
        Connection connection(QStringLiteral("mapped"));
        connection.open(studentFile);
        QSqlQuery query(connection.database());
        QVERIFY(query.exec(QStringLiteral("SELECT \"Код\", \"ФамилияСТ\", \"Группа\" FROM \"ИформацияОСтуденте\" ORDER BY \"Код\"")));
        QList<qint64> keys;
        while (query.next()) {
            keys << query.value(0).toLongLong();
            // Both rows would read as an empty string through toString(), so isNull() is what
            // tells no value from empty text.
            if (keys.last() == 333333334) {
                QCOMPARE(query.value(1).toString(), QString(60, u'Ж'));
                QVERIFY(query.value(2).isNull());
            }
            if (keys.last() == 333333335) {
                QVERIFY(!query.value(1).isNull());
                QCOMPARE(query.value(1).toString(), QString());
            }
        }
        QCOMPARE(keys, (QList<qint64>{0, 333333333, 333333334, 333333335, 333333336}));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO \"ИформацияОСтуденте\" DEFAULT VALUES")));
        // An insert without a key must take the one after the highest imported, 333333336 + 1, and
        // not fill the gap between 0 and 333333333.
        QCOMPARE(query.lastInsertId().toLongLong(), 333333337);
    }

    // Keys given to rows without a usable one, and those the program gives later, go above the
    // highest kept key: a key that leaves no room is refused, never wrapped around.
    void keysLeaveRoomAboveThem_data()
    {
        QTest::addColumn<QStringList>("keys");  // "-": no value
        QTest::addColumn<QList<qint64>>("expected");  // empty: refused
        QTest::addColumn<QString>("warning");
        const qint64 top = std::numeric_limits<qint64>::max();
        // The largest qint64, 9223372036854775807, is a valid number, but after it no further
        // student could be added.
        QTest::newRow("highest possible key") << QStringList{"1", "9223372036854775807"} << QList<qint64>{} << QString();
        // The given key would be the very last one, top. The import itself would fit, but nothing
        // would be left for the program's next student, so it is refused.
        QTest::newRow("room for the given key only") << QStringList{"9223372036854775806", "-"} << QList<qint64>{}
                                                     << QString();
        // top - 2 is kept and top - 1 given, which leaves exactly one key, top. This is the last
        // case that is accepted.
        QTest::newRow("room for the given key and one more")
            << QStringList{"9223372036854775805", "-"} << QList<qint64>{top - 2, top - 1} << "запись 2 (без кода) → 9223372036854775806";
        QTest::newRow("room for one more") << QStringList{"9223372036854775806"} << QList<qint64>{top - 1} << QString();
        // With no kept key numbering starts at 1. The keys look like placeholders of QString::arg
        // and must be quoted in the warning unchanged.
        QTest::newRow("placeholders in a key") << QStringList{"%2x", "%1"} << QList<qint64>{1, 2}
                                               << "запись 1 (код «%2x» не целое число) → 1, запись 2 (код «%1» не целое число) → 2";
        // A negative key is kept as it is, but the given ones still start at 1, not at -4.
        QTest::newRow("negative keys") << QStringList{"-5", "-"} << QList<qint64>{-5, 1} << "запись 2 (без кода) → 1";
    }

    void keysLeaveRoomAboveThem()
    {
        QFETCH(QStringList, keys);
        QFETCH(QList<qint64>, expected);
        QFETCH(QString, warning);
        TextTable source;
        source.columns = QStringList{QStringLiteral("Код"), QStringLiteral("ФамилияСТ")};
        // "-" becomes a row without a key. The surname plays no part and is the same in each row.
        for (const QString &key : keys)
            source.rows << TextTable::Row{key == u"-" ? std::nullopt : std::optional<QString>(key), QStringLiteral("Иванов")};
        try {
            const StudentImport imported = mapOntoStudentFields(source);
            // Reaching this line means that the keys were accepted, which is wrong for a row whose
            // expected list is empty.
            QVERIFY2(!expected.isEmpty(), "the keys were taken");
            QList<qint64> given;
            for (const StudentRow &row : imported.rows)
                given << *row.key;
            QCOMPARE(given, expected);
            QVERIFY2(imported.warnings.join(u'\n').contains(warning), qPrintable(imported.warnings.join(u'\n')));
        } catch (const ImportError &e) {
            // The other way round: a refusal is right only where no keys are expected, and it must
            // say both that the key is too large and what the largest allowed one is.
            QVERIFY2(expected.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("слишком велик")) && e.message().contains(QStringLiteral("не больше")),
                     qPrintable(e.message()));
        }
    }

    // The usual case: the old file in the working directory becomes the new one, run as the
    // program's start-up message says.
    void importInPlaceKeepsTheOriginalUnderABackupName()
    {
        REQUIRE_JET_FIXTURES();
        QTemporaryDir dir;
        WorkingDirectory cwd(dir.path());
        const QByteArray original = contentOf(jetFile(QStringLiteral("V2000_test.mdb")));
        writeFile(studentFile, original);
        Connection connection(QStringLiteral("start-up"));
        try {
            // A Jet file is not opened as a database. The error gives the user the command to
            // type, and the same connection object is used again once the import is done.
            connection.open(studentFile);
            QFAIL("a Jet file opened");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("anketa-db import-mdb \"БД Анкета.mdb\"")), qPrintable(e.message()));
        }

        // With one file name the source is also the destination, so the result takes that name and
        // the original has to move to another.
        const ToolRun tool = runTool(dir.path(), {QStringLiteral("import-mdb"), studentFile, QStringLiteral("--table"), QStringLiteral("Table1")});
        QCOMPARE(tool.exitCode, 0);

        const QStringList files = entries(dir.path());
        QCOMPARE(files.size(), 2);
        QVERIFY2(files.contains(studentFile), qPrintable(files.join(u'|')));
        // The backup's name is not known beforehand because it holds the time of the import. It is
        // whichever of the two files is not the student file.
        const QString backup = files[0] == studentFile ? files[1] : files[0];
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^БД Анкета \(до импорта \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\)\.mdb$)"))
                     .match(backup).hasMatch(), qPrintable(backup));
        QVERIFY2(tool.out.contains(backup), qPrintable(tool.out));
        QVERIFY(contentOf(backup) == original);
        connection.open(studentFile);
        QSqlQuery query(connection.database());
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"ИформацияОСтуденте\"")) && query.next());
        // Both records of Table1 are now in the student table, under the name the old file had.
        QCOMPARE(query.value(0).toInt(), 2);
        // The connection is closed before the command is run on the same file again.
        connection.close();

        // A second run finds the converted file and changes nothing.
        const CommandRun again = runImport({studentFile, QStringLiteral("--table"), QStringLiteral("Table1")});
        // The refusal comes before anything is moved: the folder's list is the same afterwards,
        // with no second backup.
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(QStringLiteral("уже является базой данных этой программы")), qPrintable(again.err));
        QCOMPARE(entries(dir.path()), files);
    }

    // The register's name is never without a file: the new one takes it from the old in one step,
    // so that a kill at any moment leaves one of the two under it.
    void theRegisterTakesTheOldFilesPlaceInOneStep()
    {
        REQUIRE_JET_FIXTURES();
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        // strace can be installed and still be forbidden to trace, as in some containers. A trial
        // run on the program true shows it, so the test is skipped there and does not fail.
        if (strace.isEmpty() || QProcess::execute(strace, {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")}) != 0)
            SKIP_WITHOUT_FIXTURE("strace is missing or may not trace here (scripts/setup.sh installs it)");
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("register.mdb")), contentOf(jetFile(QStringLiteral("V2000_test.mdb"))));
        // Only the calls that give, move or remove a name are traced, and -f follows child
        // processes as well. strace writes to standard error, so its lines are found in run.err.
        const ToolRun run = runProgram(strace, dir.path(),
                                       {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=rename,renameat,renameat2,link,linkat,unlink,unlinkat"),
                                        QStringLiteral("--"), builtProgram(QStringLiteral("anketa-db")), QStringLiteral("import-mdb"),
                                        QStringLiteral("register.mdb"), QStringLiteral("register.mdb"), QStringLiteral("--table"), QStringLiteral("Table1")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        int steps = 0;
        for (const QString &line : run.err.split(u'\n')) {
            // The quotes are part of the search: strace prints names in quotes, so a longer name
            // that merely contains this one, such as a path ending in it, is passed over.
            if (!line.contains(QLatin1String("\"register.mdb\"")))
                continue;
            ++steps;
            // RENAME_EXCHANGE makes the kernel swap two names in one step. Removing the old file
            // first, or moving it away and then renaming the new one, would leave a moment with no
            // register.
            QVERIFY2(line.contains(QLatin1String("RENAME_EXCHANGE")), qPrintable(line));
        }
        // Exactly one call may touch the name. This also fails if no line matched at all, when the
        // loop would have checked nothing.
        QCOMPARE(steps, 1);
        QCOMPARE(entries(dir.path()).size(), 2);
    }

    void failedImportWritesNothing_data()
    {
        QTest::addColumn<QString>("sourceFixture");  // copied into the folder as "БД Анкета.mdb"; empty: a text file
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in place, no student table") << QStringLiteral("V2000_empty.mdb") << QStringList{studentFile}
                                                    << "нет таблицы";
        QTest::newRow("in place, not Jet") << QString() << QStringList{studentFile} << "не является базой данных Jet";
        // The name sub is taken by a folder which the test creates, so the new file cannot go
        // there.
        QTest::newRow("destination is a folder") << QStringLiteral("V2000_test.mdb")
                                                 << QStringList{studentFile, QStringLiteral("sub"), QStringLiteral("--table"), QStringLiteral("Table1")}
                                                 << "папка";
        // The parent folder does not exist. The command must say so and not create it.
        QTest::newRow("destination folder missing") << QStringLiteral("V2000_test.mdb")
                                                    << QStringList{studentFile, QStringLiteral("nowhere/new.mdb"), QStringLiteral("--table"), QStringLiteral("Table1")}
                                                    << "Папки";
    }

    // Takes the folder's list before and after a failing import. Source, list and subfolder must
    // be as they were, for failures in reading the source as well as in placing the result.
    void failedImportWritesNothing()
    {
        QFETCH(QString, sourceFixture);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        // Only the rows that copy a Jet file need the fixtures. The row with the plain text file
        // runs without them.
        if (!sourceFixture.isEmpty())
            REQUIRE_JET_FIXTURES();
        QTemporaryDir dir;
        WorkingDirectory cwd(dir.path());
        const QByteArray original = sourceFixture.isEmpty() ? QByteArray(8192, 'x') : contentOf(jetFile(sourceFixture));
        writeFile(studentFile, original);
        QVERIFY(QDir().mkdir(QStringLiteral("sub")));
        // Taken after the source and the subfolder have been created, so that any difference later
        // comes from the command.
        const QStringList before = entries(dir.path());

        const CommandRun run = runImport(arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(expected), qPrintable(run.err));
        QCOMPARE(entries(dir.path()), before);
        // The list above does not look inside folders, so a file left in sub would show only here.
        QVERIFY(entries(QStringLiteral("sub")).isEmpty());
        QVERIFY(contentOf(studentFile) == original);
    }

    // Mistakes in the arguments themselves end with exit code 2, apart from the 1 of an import
    // that was tried and failed.
    void badUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no source") << QStringList{};
        QTest::newRow("three files") << QStringList{"a.mdb", "b.mdb", "c.mdb"};
        QTest::newRow("unknown option") << QStringList{"a.mdb", "--tabel", "T"};
        QTest::newRow("table without name") << QStringList{"a.mdb", "--table"};
    }

    // None of the named files is created: the arguments alone must lead to exit code 2.
    void badUsage()
    {
        QFETCH(QStringList, arguments);
        QCOMPARE(runImport(arguments).exitCode, 2);
    }
};

// No test in this class lays out text or draws, so a main without a GUI application is enough.
TEST_GUILESS_MAIN(ImportMdbTest)
#include "test_importmdb.moc"
