// Spreadsheets from outside read as sheets of text: files that LibreOffice, gnumeric, openpyxl and
// odfpy wrote, the program's own export, CSV in its encodings and separators, and files beyond the
// limits refused in seconds.
#include "exports/ListExport.h"
#include "exports/TableFile.h"
#include "records/StudentRecord.h"
#include "tests/BuildFolders.h"
#include "tests/Clerk.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A cell without a value, as the rows below show it.
const QString none = QStringLiteral("∅");

// Makes optional cells comparable as plain strings. A missing cell becomes "∅" while a cell
// holding empty text stays "", so the comparisons below can tell the two apart.
QStringList shown(const SheetRow &row)
{
    QStringList cells;
    for (const std::optional<QString> &cell : row)
        cells << cell.value_or(none);
    return cells;
}

// Rows keep their own lengths here and are not padded to the heading's width, so a comparison also
// checks where the reader ends a row.
QList<QStringList> shownRows(const SheetTable &table)
{
    QList<QStringList> rows;
    for (const SheetRow &row : table.rows)
        rows << shown(row);
    return rows;
}

// A few students as an admissions office types them: a date as a date and one as text, leading
// zeros in text, numbers, quotes, a line break, a cell left empty.
const QString studentsJson = QStringLiteral(
    R"([["Фамилия", "Имя", "Дата рождения", "Группа", "Мобильный телефон", "Адрес по прописке"],
        ["Ёлкина", "Анна", {"date": "2005-02-01"}, "007", "0123456789", "ул. «Мира», д. 1"],
        ["О\"Нил", "Пётр\nвторая строка", "03.04.2004", "ПИ-21", null, "; , тест"],
        ["Ким", "Ли", null, {"number": 42}, {"number": 89123456789}]])");

// What a reader must return for studentsJson: the date 2005-02-01 as "01.02.2005", the number 42
// as "42", and 89123456789 with all its digits and no exponent. The last student has five cells
// because his JSON row ends there, not a sixth cell shown as missing. studentsCsv() builds its
// input from this list too, so a change here alters both the LibreOffice source and the
// expectation.
const QList<QStringList> studentsShown{
    {QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Дата рождения"), QStringLiteral("Группа"),
     QStringLiteral("Мобильный телефон"), QStringLiteral("Адрес по прописке")},
    {QStringLiteral("Ёлкина"), QStringLiteral("Анна"), QStringLiteral("01.02.2005"), QStringLiteral("007"),
     QStringLiteral("0123456789"), QStringLiteral("ул. «Мира», д. 1")},
    {QStringLiteral("О\"Нил"), QStringLiteral("Пётр\nвторая строка"), QStringLiteral("03.04.2004"), QStringLiteral("ПИ-21"), none,
     QStringLiteral("; , тест")},
    {QStringLiteral("Ким"), QStringLiteral("Ли"), none, QStringLiteral("42"), QStringLiteral("89123456789")},
};

// Runs a program to its end with `input` on its standard input. A program that cannot start,
// overruns its time, crashes or exits with a code other than 0 gives false, with its standard
// error logged as a warning, so callers need only a QVERIFY.
bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {}, int seconds = 120)
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Tells the program that its input has ended. One that reads standard input to the end would
    // otherwise wait until the timeout.
    process.closeWriteChannel();
    // waitForFinished() counts in milliseconds, so the default of 120 seconds is passed as 120000.
    // The exit status is tested before the exit code, which means nothing after a crash.
    if (!process.waitForFinished(seconds * 1000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The script gets the format and the target path as arguments and the contents as JSON on standard
// input. The tests use "xlsx" and "ods" for sheets of values and "zip" for packages put together
// part by part.
bool writeWithPython(const QString &format, const QString &path, const QByteArray &json)
{
    return run(QStringLiteral("/usr/bin/python3"), {sourceFolder() + QStringLiteral("/tests/write_spreadsheet.py"), format, path},
               json);
}

// The students as CSV for LibreOffice, whose import is told that the date column holds dates
// (day, month, year) and every other column text.
QByteArray studentsCsv()
{
    QByteArray csv;
    for (const QStringList &row : studentsShown) {
        QStringList quoted;
        // A missing value is left as nothing between the commas, while other cells are quoted with
        // their inner quotes doubled: О"Нил is written as "О""Нил". The quotes also keep the line
        // break and the "; ," of the second student inside their cells.
        for (const QString &cell : row)
            quoted << (cell == none ? QString() : u'"' + QString(cell).replace(u'"', QStringLiteral("\"\"")) + u'"');
        csv += quoted.join(u',').toUtf8() + "\r\n";
    }
    return csv;
}

// Passes when reading throws a SheetError that names both the reason and the file, within five
// seconds. Another type of exception is not caught here. The checks return from this helper alone,
// but Qt Test still records their failure for the running test.
void expectRefused(const QString &path, const QString &reason)
{
    QElapsedTimer timer;
    // Started before the read, so the time covers all the work done up to the refusal.
    timer.start();
    try {
        TableFile::read(path);
        // Reached when read() returns normally, which means that a file meant to be refused was
        // accepted.
        QFAIL("the file was read");
    } catch (const SheetError &e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

// A workbook's relationships and book around one sheet part, as an XLSX package needs them.
QJsonObject xlsxAround(const QJsonArray &sheet)
{
    // A part of the package is given as head, body, number of repeats and tail. These fixed parts
    // are all head, with an empty body repeated 0 times.
    const auto part = [](const QString &text) { return QJsonArray{text, QString(), 0, QString()}; };
    // The parts lead to one another: the package's relationships point to the workbook, and the
    // sheet's r:id "r1" is looked up in the workbook's own relationships, which point to
    // worksheets/sheet1.xml. The Id and the r:id have to agree, or the sheet under test would not
    // be found and the refusal would have another reason.
    return {
        {QStringLiteral("_rels/.rels"),
         part(QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"r1\" Type=\"http://x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"))},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         part(QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"r1\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                             "</Relationships>"))},
        {QStringLiteral("xl/workbook.xml"),
         part(QStringLiteral("<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                             "<sheets><sheet name=\"Лист1\" r:id=\"r1\"/></sheets></workbook>"))},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
    };
}

}  // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row it added. The data slots therefore hold the cases, and the test slots hold the steps common
// to them.
class TableReadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, before the other slots. Most of the files to read are made by the
    // Python script, so its interpreter is looked for at the start.
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            SKIP_WITHOUT_FIXTURE("/usr/bin/python3 with python3-openpyxl and python3-odf writes the files to read");
    }

    // Each writer's file holds every value of the students as the sheet shows it.
    void filesOfOtherProgramsReadAsShown_data()
    {
        // The writer chooses how the file is made, and the suffix of the file name chooses the
        // format asked of it.
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("file");
        QTest::newRow("openpyxl") << QStringLiteral("openpyxl") << QStringLiteral("students.xlsx");
        QTest::newRow("odfpy") << QStringLiteral("odfpy") << QStringLiteral("students.ods");
        QTest::newRow("gnumeric xlsx") << QStringLiteral("ssconvert") << QStringLiteral("students.xlsx");
        QTest::newRow("gnumeric ods") << QStringLiteral("ssconvert") << QStringLiteral("students.ods");
        QTest::newRow("LibreOffice xlsx") << QStringLiteral("soffice") << QStringLiteral("students.xlsx");
        QTest::newRow("LibreOffice ods") << QStringLiteral("soffice") << QStringLiteral("students.ods");
    }
    void filesOfOtherProgramsReadAsShown()
    {
        QFETCH(QString, writer);
        QFETCH(QString, file);
        QTemporaryDir folder;
        const QString path = folder.filePath(file);
        const QString format = QFileInfo(file).suffix();
        // Here the script's file is read directly. The other two branches have a further program
        // convert a source file, so that the file read is that program's own work.
        if (writer == u"openpyxl" || writer == u"odfpy") {
            QVERIFY(writeWithPython(format, path, studentsJson.toUtf8()));
        } else if (writer == u"ssconvert") {
            // Looked for in the row and not in initTestCase(), so that a machine without gnumeric
            // still runs the rows of the other writers.
            if (!QFile::exists(QStringLiteral("/usr/bin/ssconvert")))
                SKIP_WITHOUT_FIXTURE("gnumeric's ssconvert (package gnumeric) writes the files to read");
            // Named differently from the target: in the xlsx row the target is students.xlsx in
            // the same folder, and the conversion must not write over its own source.
            const QString source = folder.filePath(QStringLiteral("source.xlsx"));
            QVERIFY(writeWithPython(QStringLiteral("xlsx"), source, studentsJson.toUtf8()));
            QVERIFY(run(QStringLiteral("/usr/bin/ssconvert"), {QStringLiteral("--export-type=") +
                                                                   (format == u"ods" ? QStringLiteral("Gnumeric_OpenCalc:odf")
                                                                                     : QStringLiteral("Gnumeric_Excel:xlsx2")),
                                                               source, path}));
        } else {
            if (!QFile::exists(QStringLiteral("/usr/bin/soffice")))
                SKIP_WITHOUT_FIXTURE("LibreOffice (package libreoffice-calc-nogui) writes the files to read");
            // The base name matters. LibreOffice names its result after the source, with the new
            // suffix, so students.csv becomes students.xlsx or students.ods in the output folder,
            // which is the path read below.
            const QString source = folder.filePath(QStringLiteral("students.csv"));
            writeFile(source, studentsCsv());
            // A profile inside the temporary folder keeps the conversion apart from the user's own
            // LibreOffice settings and from an instance already running, and goes away with the
            // folder. In the import filter the third column, the birth date, has a type of its
            // own. The others share one that keeps "007" and "0123456789" as text.
            QVERIFY(run(QStringLiteral("/usr/bin/soffice"),
                        {QStringLiteral("-env:UserInstallation=file://") + folder.filePath(QStringLiteral("profile")),
                         QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:44,34,76,1,1/2/2/2/3/4/4/2/5/2/6/2"),
                         QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), folder.path(), source}));
        }
        const SheetTable table = TableFile::read(path);
        QCOMPARE(shownRows(table), studentsShown);
        // A CSV source gives LibreOffice a single sheet and no names to carry over, so the two
        // sheet names are compared for the other writers.
        if (writer != u"soffice")
            QCOMPARE(table.sheets, QStringList({QStringLiteral("Приём"), QStringLiteral("Второй")}));
        // Reads the last sheet by its index. With two sheets that is index 1, the second one,
        // which must be empty. LibreOffice's file has one sheet, so index 0 holds the students and
        // emptiness is not asked of it, though the read itself still has to succeed.
        QVERIFY(TableFile::read(path, int(table.sheets.size()) - 1).rows.empty() || writer == u"soffice");
    }

    // A merged area reads as its first cell's value in every cell of it.
    void mergedCellsHoldTheirValue()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("merged.xlsx"));
        // The object with "merge" is an instruction and not a third cell: the expected rows have
        // two columns. A3 is written as null, so its "ПИ-21" can come only from A2 through the
        // merged area.
        QVERIFY(writeWithPython(QStringLiteral("xlsx"), path,
                                R"([["Группа", "Фамилия"], ["ПИ-21", "Ким", {"merge": "A2:A3"}], [null, "Ли"]])"));
        QCOMPARE(shownRows(TableFile::read(path)),
                 QList<QStringList>({{QStringLiteral("Группа"), QStringLiteral("Фамилия")},
                                     {QStringLiteral("ПИ-21"), QStringLiteral("Ким")},
                                     {QStringLiteral("ПИ-21"), QStringLiteral("Ли")}}));
    }

    // The program's own export reads back as the register holds it: captions, values, empty text
    // apart from no value.
    void ownExportReadsBack_data()
    {
        // The suffix alone picks the format, both for formatOfFile() when writing and for the
        // reader afterwards.
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << QStringLiteral("list.xlsx");
        QTest::newRow("ods") << QStringLiteral("list.ods");
        QTest::newRow("csv") << QStringLiteral("list.csv");
    }
    void ownExportReadsBack()
    {
        QFETCH(QString, file);
        // Values that a format could easily change on the way: quotes and a semicolon, a line
        // break, a tab, spaces at the ends and doubled in the middle, leading zeros, "1E5" that
        // looks like a number and "=1+1" that looks like a formula. ОтчествоМатери is given as
        // empty text, which must not come back as a missing value.
        const QList<QPair<QString, QString>> student{
            {QStringLiteral("ФамилияСТ"), QStringLiteral("О\"Нил; «Ёжик»")},
            {QStringLiteral("ИмяСТ"), QStringLiteral("Пётр\nвторая строка")},
            {QStringLiteral("ОтчествоСТ"), QStringLiteral("с\tтабом")},
            {QStringLiteral("ДатаРождСТ"), QStringLiteral("01.02.2003")},
            {QStringLiteral("АдресПоПрописке"), QStringLiteral("  два  пробела ")},
            {QStringLiteral("ТелМобСТ"), QStringLiteral("0123456789")},
            {QStringLiteral("СтоимостьОбуч"), QStringLiteral("1E5")},
            {QStringLiteral("ДолгПоОпл"), QStringLiteral("=1+1")},
            {QStringLiteral("ОтчествоМатери"), QString()},
            {QStringLiteral("Группа"), QStringLiteral("007")},
        };
        TestDatabase db;
        db.insert(student);
        Clerk clerk(db.path());
        const QString path = db.folder() + u'/' + file;
        // The format is dereferenced unchecked, so a row added to the data needs a suffix that
        // formatOfFile() knows.
        ListExport::write(clerk.students, path, *ListExport::formatOfFile(path));

        const SheetTable table = TableFile::read(path);
        // One row of headings and one of the single student inserted above.
        QCOMPARE(table.rows.size(), std::size_t(2));
        QStringList headings, values;
        // The expectation follows the order of StudentRecord::fields, not the order of the list
        // above. Counting starts at 1, so field 0 must have no column in the export.
        for (int field = 1; field < int(StudentRecord::fields.size()); ++field) {
            headings << StudentRecord::caption(field);
            // A field the student was not given stays missing. ОтчествоМатери is found in the list
            // and so becomes empty text instead.
            QString value = none;
            for (const auto &[name, text] : student)
                if (name == StudentRecord::fieldName(field))
                    value = text;
            values << value;
        }
        // The reader's row ends at its last cell with a value, so missing values at the end are
        // dropped from the expectation. Those in the middle stay. The loop stops at the latest at
        // a field the student was given.
        while (values.last() == none)
            values.removeLast();
        QCOMPARE(shown(table.rows[0]), headings);
        QCOMPARE(shown(table.rows[1]), values);
    }

    void csvEncodingsAndSeparators_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // One text for all the encodings. It has doubled quotes and a line break inside a quoted
        // cell, and its last line, ;"", holds a missing value before the separator and a quoted
        // empty text after it.
        const QString text = QStringLiteral("Фамилия;Имя\r\nЁлкина;\"Анна \"\"Ёж\"\"\nМария\"\r\n;\"\"\r\n");
        QTest::newRow("UTF-8 with its mark, semicolons") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        // The text has no commas of its own, so the replacement touches separators alone. The same
        // is true of the tabs in the next row.
        QTest::newRow("UTF-8, commas") << QString(text).replace(u';', u',').toUtf8();
        QTest::newRow("UTF-8, tabs, line feeds")
            << QString(text).replace(u';', u'\t').replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8();
        QByteArray windows1251;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // The letters А to я run without a gap from U+0410 to U+044F and from 0xC0 to 0xFF in
            // Windows-1251, so an offset is enough: Ф, U+0424, becomes 0xC0 + 0x14 = 0xD4. Ё and ё
            // lie outside that run in both and need their own bytes. What remains in this text is
            // ASCII and keeps its value.
            windows1251 += u == u'Ё' ? '\xA8' : u == u'ё' ? '\xB8' : u >= 0x410 && u <= 0x44F ? char(0xC0 + u - 0x410) : char(u);
        }
        QTest::newRow("Windows-1251, semicolons") << windows1251;
    }
    void csvEncodingsAndSeparators()
    {
        QFETCH(QByteArray, bytes);
        // The bytes are read directly with the format given, so neither a file nor its suffix
        // plays a part. The last row checks that nothing between separators is missing while "" is
        // empty text.
        QCOMPARE(shownRows(TableFile::read(bytes, ListExport::Format::Csv)),
                 QList<QStringList>({{QStringLiteral("Фамилия"), QStringLiteral("Имя")},
                                     {QStringLiteral("Ёлкина"), QStringLiteral("Анна \"Ёж\"\nМария")},
                                     {none, QString()}}));
    }

    void damagedOrOversizedFilesAreRefusedInSeconds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("parts");  // for write_spreadsheet.py zip; empty: `bytes` is the file
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // The sheet is described as a head, a body repeated so many times and a tail. The JSON
        // handed to the script thus stays short even where the unpacked sheet is to be hundreds of
        // megabytes.
        const auto xlsx = [](const QString &head, const QString &body, qint64 repeats, const QString &tail) {
            return QJsonDocument(xlsxAround({head, body, repeats, tail})).toJson();
        };
        QTest::newRow("CSV quote left open") << QStringLiteral("a.csv") << QByteArray() << QByteArray("a;b\r\n\"x;y\r\n")
                                             << QStringLiteral("не закрыта");
        // After the closing quote of "x" comes a y, where only a separator or the end of the line
        // may follow.
        QTest::newRow("CSV text after a quote") << QStringLiteral("a.csv") << QByteArray() << QByteArray("a;b\r\n\"x\"y;z\r\n")
                                                << QStringLiteral("не разделитель");
        // 40 << 20 is 41943040 characters, which is below the 64 MB allowed for a file. The limit
        // of 32767 characters in a cell has to answer here.
        QTest::newRow("CSV cell of 40 MB") << QStringLiteral("a.csv") << QByteArray()
                                           << QByteArray("a;b\r\n") + QByteArray(40 << 20, 'x') << QStringLiteral("32767 знаков");
        // 73400320 bytes, each a separator. The size of the file must be the reason given, not the
        // number of columns that the separators would make.
        QTest::newRow("file of 70 MB") << QStringLiteral("a.csv") << QByteArray() << QByteArray(70 << 20, ';')
                                       << QStringLiteral("больше 64 МБ");
        QTest::newRow("not a zip") << QStringLiteral("a.xlsx") << QByteArray() << QByteArray("PK nonsense")
                                   << QStringLiteral("не архив zip");
        // 300 << 20 spaces, 314572800 bytes once unpacked, pack into a small archive. Spaces
        // between elements make no cells, so the limit of 256 MB on unpacked data is the one that
        // can stop it.
        QTest::newRow("zip bomb") << QStringLiteral("a.xlsx")
                                  << xlsx(QStringLiteral("<worksheet><sheetData>"), QStringLiteral(" "), 300ll << 20,
                                          QStringLiteral("</sheetData></worksheet>"))
                                  << QByteArray() << QStringLiteral("больше 256 МБ");
        // The letter ж takes two bytes in UTF-8, so 50 << 20 of them are 100 MB. That stays under
        // the limit for unpacked data and leaves the refusal to the limit on a cell's text.
        QTest::newRow("XLSX cell of 100 MB")
            << QStringLiteral("a.xlsx")
            << xlsx(QStringLiteral("<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"), QStringLiteral("ж"),
                    50ll << 20, QStringLiteral("</t></is></c></row></sheetData></worksheet>"))
            << QByteArray() << QStringLiteral("32767 знаков");
        // XFD is column 24 * 676 + 6 * 26 + 4 = 16384. The sheet has a single cell, so its
        // reference alone must be enough for the refusal, before a row of that width is filled.
        QTest::newRow("XLSX column 16384") << QStringLiteral("a.xlsx")
                                           << xlsx(QStringLiteral("<worksheet><sheetData><row r=\"1\"><c r=\"XFD1\" t=\"inlineStr\">"
                                                                  "<is><t>x</t></is></c></row></sheetData></worksheet>"),
                                                   QString(), 0, QString())
                                           << QByteArray() << QStringLiteral("1024 столбцов");
        // These cells carry no reference, so their columns follow from their position in the row,
        // and the count has to be checked as they are read.
        QTest::newRow("XLSX million cells in a row")
            << QStringLiteral("a.xlsx")
            << xlsx(QStringLiteral("<worksheet><sheetData><row r=\"1\">"), QStringLiteral("<c><v>1</v></c>"), 1000000,
                    QStringLiteral("</row></sheetData></worksheet>"))
            << QByteArray() << QStringLiteral("1024 столбцов");
        // A tiny file whose one cell claims a million columns. The limit must be applied to the
        // repeat count, since the size of the file gives no hint of it.
        QTest::newRow("ODS value repeated a million columns")
            << QStringLiteral("a.ods")
            << QJsonDocument(QJsonObject{{QStringLiteral("content.xml"),
                                          QJsonArray{QStringLiteral("<office:document-content "
                                                                    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                                                    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                                                                    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                                                                    "<office:body><office:spreadsheet><table:table table:name=\"a\">"
                                                                    "<table:table-row><table:table-cell office:value-type=\"string\" "
                                                                    "table:number-columns-repeated=\"1000000\"><text:p>x</text:p>"
                                                                    "</table:table-cell></table:table-row></table:table>"
                                                                    "</office:spreadsheet></office:body></office:document-content>"),
                                                     QString(), 0, QString()}}})
                   .toJson()
            << QByteArray() << QStringLiteral("1024 столбцов");
        // The same for rows: one short row claims to stand for a million, and the limit is 100000.
        QTest::newRow("ODS million rows of a value")
            << QStringLiteral("a.ods")
            << QJsonDocument(QJsonObject{{QStringLiteral("content.xml"),
                                          QJsonArray{QStringLiteral("<d xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                                                    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                                                                    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                                                                    "<table:table table:name=\"a\">"
                                                                    "<table:table-row table:number-rows-repeated=\"1000000\">"
                                                                    "<table:table-cell office:value-type=\"string\"><text:p>x</text:p>"
                                                                    "</table:table-cell></table:table-row></table:table></d>"),
                                                     QString(), 0, QString()}}})
                   .toJson()
            << QByteArray() << QStringLiteral("100000 строк");
        // A readable archive that lacks content.xml, the part that holds the sheets of an ODS
        // file.
        QTest::newRow("ODS without content") << QStringLiteral("a.ods")
                                             << QJsonDocument(QJsonObject{{QStringLiteral("mimetype"),
                                                                           QJsonArray{QStringLiteral("x"), QString(), 0, QString()}}})
                                                    .toJson()
                                             << QByteArray() << QStringLiteral("нет содержимого");
    }
    void damagedOrOversizedFilesAreRefusedInSeconds()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, parts);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString path = folder.filePath(file);
        // A row fills either `parts` or `bytes`. With `parts` empty the bytes are the whole file,
        // otherwise the script packs the parts into an archive.
        if (parts.isEmpty())
            writeFile(path, bytes);
        else
            QVERIFY(writeWithPython(QStringLiteral("zip"), path, parts));
        expectRefused(path, reason);
    }
};

// The test class is defined in a .cpp file, so the code that moc generates for it is included
// below.
TEST_GUILESS_MAIN(TableReadTest)
#include "test_tableread.moc"
