// The list written to spreadsheets, read back by real readers of each format (openpyxl, odfpy,
// Python's csv): headings, every value as typed, the filter and the order, the look of the sheet,
// private files, and failures that leave nothing behind.
#include "exports/ListExport.h"
#include "exports/XmlCharacters.h"
#include "records/StudentRecord.h"
#include "records/engines/Connection.h"
#include "tests/BuildFolders.h"
#include "tests/Clerk.h"
#include "tests/SpreadsheetReading.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/TestServer.h"
#include "tests/ToolProcess.h"
#include "tools/StudentListing.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <clocale>

namespace {

using Student = QList<QPair<QString, QString>>;
using namespace Qt::StringLiterals;

const QString group = QStringLiteral("Группа");

// Values that a spreadsheet or CSV could garble, each in a field of its own.
const Student awkward{
    {QStringLiteral("ФамилияСТ"), QStringLiteral("О\"Нил; «Ёжик»")},
    {QStringLiteral("ИмяСТ"), QStringLiteral("Пётр\nвторая строка")},
    {QStringLiteral("ОтчествоСТ"), QStringLiteral("с\tтабом")},
    {QStringLiteral("ДатаРождСТ"), QStringLiteral("01.02.2003")},
    {QStringLiteral("АдресПоПрописке"), QStringLiteral("  два  пробела ")},
    {QStringLiteral("ТелМобСТ"), QStringLiteral("0123456789")},
    {QStringLiteral("ТелДомСТ"), QStringLiteral("+7 (385) 12-34")},
    {QStringLiteral("СтоимостьОбуч"), QStringLiteral("1E5")},
    {QStringLiteral("ОтчествоМатери"), QString()},  // empty text, not no value
    {group, QStringLiteral("007")},
};

// Three groups in the table's order; the export of "007" lists the first and the third.
QList<Student> students()
{
    return {awkward,
            {{QStringLiteral("ФамилияСТ"), QStringLiteral("Петров")}, {group, QStringLiteral("ЭК-22")}},
            {{QStringLiteral("ФамилияСТ"), QStringLiteral("Ёлкина")}, {group, QStringLiteral("007")}}};
}

// What the students' row of the sheet should hold: every field but the key, in table order.
QJsonArray expectedRow(const Student &student)
{
    QJsonArray row;
    for (int field = 1; field < int(StudentRecord::fields.size()); ++field) {
        QJsonValue value = QJsonValue::Null;
        for (const auto &[name, text] : student)
            if (name == StudentRecord::fieldName(field))
                value = text;
        row.append(value);
    }
    return row;
}

QJsonArray headings()
{
    QJsonArray row;
    for (int field = 1; field < int(StudentRecord::fields.size()); ++field)
        row.append(StudentRecord::caption(field));
    return row;
}

QSet<QString> filesIn(const QString &folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    return QSet<QString>(names.begin(), names.end());
}
}  // namespace

class ExportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            SKIP_WITHOUT_FIXTURE("/usr/bin/python3 with python3-openpyxl and python3-odf reads the files back");
    }

    void everyFormatReadsBackAsShown_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << QStringLiteral("list.xlsx");
        QTest::newRow("ods") << QStringLiteral("list.ods");
        QTest::newRow("csv") << QStringLiteral("list.csv");
    }
    void everyFormatReadsBackAsShown()
    {
        QFETCH(QString, file);
        TestDatabase db;
        for (const Student &student : students())
            db.insert(student);
        Clerk clerk(db.path());
        clerk.students.setFilter(QStringLiteral("Группа='007'"));
        clerk.students.last();
        const QString path = db.folder() + u'/' + file;
        ListExport::write(clerk.students, path, *ListExport::formatOfFile(path));
        QCOMPARE(clerk.students.recNo(), 1);  // walking the list moved nothing

        const QJsonObject sheet = readBack(path);
        QJsonArray rows = sheet[QStringLiteral("rows")].toArray();
        if (file.endsWith(QLatin1String("csv"))) {
            // Python's reader makes no difference between empty text and no value: the bytes do.
            QJsonArray expected = expectedRow(awkward);
            for (auto &&value : expected)
                if (value.isNull())
                    value = QString();
            QCOMPARE(rows[1].toArray(), expected);
        } else {
            QCOMPARE(rows[1].toArray(), expectedRow(awkward));
            // Text, never a number or a date: "007", "0123456789" and "1E5" stay as typed.
            QCOMPARE(sheet[QStringLiteral("types")].toArray().size(), 1);
            QVERIFY(QStringList({QStringLiteral("s"), QStringLiteral("string")})
                        .contains(sheet[QStringLiteral("types")].toArray()[0].toString()));
        }
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toArray(), headings());
        QCOMPARE(rows[2].toArray()[0].toString(), QStringLiteral("Ёлкина"));
        QCOMPARE(modeOf(path), 0600);
    }

    void spreadsheetsLookAsAListShould_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("filter");
        QTest::newRow("xlsx") << QStringLiteral("list.xlsx") << QStringLiteral("A1:AQ5");
        QTest::newRow("ods") << QStringLiteral("list.ods") << QStringLiteral("Студенты.A1:Студенты.AQ5");
    }
    void spreadsheetsLookAsAListShould()
    {
        QFETCH(QString, file);
        QFETCH(QString, filter);
        TestDatabase db;
        for (const Student &student : students())
            db.insert(student);
        db.insert({{QStringLiteral("МестоРаботыОтца"), QString(250, u'ж')}});
        Clerk clerk(db.path());
        const QString path = db.folder() + u'/' + file;
        ListExport::write(clerk.students, path, *ListExport::formatOfFile(path));

        const QJsonObject style = readBack(path)[QStringLiteral("style")].toObject();
        QVERIFY(style[QStringLiteral("bold")].toBool());
        QVERIFY(style[QStringLiteral("frozen")].toVariant() == QVariant(QStringLiteral("A2"))
                || style[QStringLiteral("frozen")].toBool());
        QCOMPARE(style[QStringLiteral("filter")].toString(), filter);
        const QJsonArray widths = style[QStringLiteral("widths")].toArray();
        QCOMPARE(widths.size(), int(StudentRecord::fields.size()) - 1);
        const auto width = [&](const char16_t *field) { return widths[StudentRecord::fieldIndex(field) - 1].toDouble(); };
        // The column fits its heading or its text, but the 250 letters do not make it a screen wide.
        QVERIFY(width(u"ДатаРождСТ") > width(u"ОтчествоСТ"));
        QVERIFY(width(u"АдресПоПрописке") > width(u"ДатаРождСТ"));
        QVERIFY(width(u"МестоРаботыОтца") > width(u"АдресПоПрописке"));
        QVERIFY(width(u"МестоРаботыОтца") <= 3 * width(u"СведОЗаболев"));
    }

    // The bytes a spreadsheet program's CSV import sees.
    void csvIsWhatARussianSpreadsheetReads()
    {
        TestDatabase db;
        db.insert(awkward);
        Clerk clerk(db.path());
        const QString path = db.folder() + QStringLiteral("/list.csv");
        ListExport::write(clerk.students, path, ListExport::Format::Csv);
        const QByteArray bytes = contentOf(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"\xD0\xA4\xD0\xB0\xD0\xBC"));  // the mark, then "Фам quoted
        const QList<QByteArray> lines = bytes.mid(3).split('\n');
        QVERIFY(lines[0].endsWith('\r'));
        QCOMPARE(lines[0].count(';'), int(StudentRecord::fields.size()) - 2);
        const QString record = QString::fromUtf8(bytes.mid(bytes.indexOf("\r\n") + 2));
        // Every text quoted, so that an import splitting at "," or tabs too keeps each in its column.
        QVERIFY2(record.startsWith(QStringLiteral("\"О\"\"Нил; «Ёжик»\";\"Пётр\nвторая строка\";\"с\tтабом\";\"01.02.2003\";;;;;"
                                                  "\"  два  пробела \";")),
                 qPrintable(record));
        // The mother's patronymic is empty text, her name no value.
        QVERIFY2(record.contains(QStringLiteral(";;\"\";")), qPrintable(record));
        QVERIFY(record.endsWith(QStringLiteral("\r\n")));
    }

    // What a spreadsheet would evaluate as a formula is kept text by a leading apostrophe; a phone
    // or a negative number is as typed.
    void csvCellsAreNeverFormulas_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("link") << QStringLiteral("=HYPERLINK(\"http://x\";\"y\")")
                              << QStringLiteral("'=HYPERLINK(\"http://x\";\"y\")");
        QTest::newRow("function") << QStringLiteral("@SUM(A1:A9)") << QStringLiteral("'@SUM(A1:A9)");
        QTest::newRow("tab first") << QStringLiteral("\t=1+1") << QStringLiteral("'\t=1+1");
        QTest::newRow("CR first") << QStringLiteral("\r=1+1") << QStringLiteral("'\r=1+1");
        QTest::newRow("phone") << QStringLiteral("+7 (913) 123-45-67") << QStringLiteral("+7 (913) 123-45-67");
        QTest::newRow("minus") << QStringLiteral("-5") << QStringLiteral("-5");
        QTest::newRow("inside") << QStringLiteral("1=1") << QStringLiteral("1=1");
    }
    void csvCellsAreNeverFormulas()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        TestDatabase db;
        db.insert({{QStringLiteral("ФамилияСТ"), typed}});
        Clerk clerk(db.path());
        const QString path = db.folder() + QStringLiteral("/list.csv");
        ListExport::write(clerk.students, path, ListExport::Format::Csv);
        QCOMPARE(readBack(path)[QStringLiteral("rows")].toArray()[1].toArray()[0].toString(), written);
    }

    // Values as typed through XLSX and ODS whose XML would lose or change them: a literal escape of
    // the workbook's, CR line breaks, and characters XML cannot carry, which become U+FFFD. Every
    // row comes through: a reader stops at such a character.
    void spreadsheetsCarryAwkwardCharacters_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("read");
        QTest::addColumn<int>("replaced");
        const QString fffd(QChar::ReplacementCharacter);
        for (const QString &file : {QStringLiteral("list.xlsx"), QStringLiteral("list.ods")}) {
            const QByteArray format = file.toUtf8();
            const auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s %s", format.constData(), name) << file; };
            row("escape") << QStringLiteral("_x0041_ и _x005F_") << QStringLiteral("_x0041_ и _x005F_") << 0;
            row("CR LF") << QStringLiteral("раз\r\nдва\rтри") << QStringLiteral("раз\nдва\nтри") << 0;
            row("U+FFFE") << QStringLiteral("а\uFFFEб") << QStringLiteral("а") + fffd + u'б' << 1;
            row("U+FFFF") << QStringLiteral("\uFFFF") << fffd << 1;
            row("emoji") << QStringLiteral("🙂") << QStringLiteral("🙂") << 0;
        }
        // The workbook escapes controls as "_x0001_", which its readers decode; ODF has no way to.
        QTest::newRow("xlsx control") << QStringLiteral("list.xlsx") << QStringLiteral("а\x01б") << QStringLiteral("а\x01б") << 0;
        QTest::newRow("ods control") << QStringLiteral("list.ods") << QStringLiteral("а\x01б") << QStringLiteral("а") + fffd + u'б' << 1;
    }
    void spreadsheetsCarryAwkwardCharacters()
    {
        QFETCH(QString, file);
        QFETCH(QString, typed);
        QFETCH(QString, read);
        QFETCH(int, replaced);
        TestDatabase db;
        db.insert({{QStringLiteral("ФамилияСТ"), typed}, {group, QStringLiteral("ПИ-21")}});
        db.insert({{QStringLiteral("ФамилияСТ"), QStringLiteral("Следующая")}, {group, QStringLiteral("ПИ-21")}});
        const ToolRun run = runTool(db.folder(), {QStringLiteral("export"), db.path(), file});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QString said = QStringLiteral("Записан «%1»: студентов 2").arg(file);
        QCOMPARE(run.out.trimmed(),
                 replaced ? said + QStringLiteral("; знаки, которых не может быть в таблице, заменены на «\uFFFD» в значениях: 1")
                          : said);
        const QJsonArray rows = readBack(db.folder() + u'/' + file)[QStringLiteral("rows")].toArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].toArray()[0].toString(), read);
        QCOMPARE(rows[2].toArray()[0].toString(), QStringLiteral("Следующая"));
    }

    // A register cannot hold a surrogate without its pair, a value from elsewhere might.
    void charactersXmlCannotCarryAreReplaced_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("controls");
        QTest::addColumn<QString>("replaced");
        const int escaped = int(XmlCharacters::Controls::Escaped), replaced = int(XmlCharacters::Controls::Replaced);
        const QString fffd(QChar::ReplacementCharacter);
        QTest::newRow("high alone") << QStringLiteral("а") + QChar(0xD83D) + u'б' << escaped << QStringLiteral("а") + fffd + u'б';
        QTest::newRow("low alone") << QString(QChar(0xDE42)) + u'б' << escaped << fffd + u'б';
        QTest::newRow("high at the end") << QStringLiteral("а") + QChar(0xD83D) << escaped << QStringLiteral("а") + fffd;
        QTest::newRow("pair") << QStringLiteral("🙂") << escaped << QStringLiteral("🙂");
        QTest::newRow("NUL") << QStringLiteral("а") + QChar(0) << escaped << QStringLiteral("а") + fffd;
        QTest::newRow("control escaped") << QStringLiteral("\x1F") << escaped << QStringLiteral("\x1F");
        QTest::newRow("control replaced") << QStringLiteral("\x1F") << replaced << fffd;
        QTest::newRow("breaks and tab") << QStringLiteral("\t\r\n") << replaced << QStringLiteral("\t\r\n");
        QTest::newRow("nonchars") << QStringLiteral("\uFFFE\uFFFF\uFFFD") << replaced << fffd + fffd + fffd;
    }
    void charactersXmlCannotCarryAreReplaced()
    {
        QFETCH(QString, text);
        QFETCH(int, controls);
        QFETCH(QString, replaced);
        QString written = text;
        const bool any = XmlCharacters::replaceForbidden(written, XmlCharacters::Controls(controls));
        QCOMPARE(written, replaced);
        QCOMPARE(any, replaced != text);
    }

    // A Russian desktop writes decimal commas; the workbook's widths and margins are numbers of
    // XML, which readers refuse so.
    void numbersAreWrittenTheCWayOnARussianDesktop()
    {
        const QByteArray before = setlocale(LC_NUMERIC, nullptr);
        if (!setlocale(LC_NUMERIC, "ru_RU.UTF-8"))
            SKIP_WITHOUT_FIXTURE("the locale ru_RU.UTF-8 (scripts/setup.sh makes it)");
        const auto back = qScopeGuard([&] { setlocale(LC_NUMERIC, before.constData()); });
        TestDatabase db;
        db.insert(awkward);
        Clerk clerk(db.path());
        const QString path = db.folder() + QStringLiteral("/list.xlsx");
        ListExport::write(clerk.students, path, ListExport::Format::Xlsx);
        const QJsonObject sheet = readBack(path);
        QCOMPARE(sheet[QStringLiteral("rows")].toArray().size(), 2);  // none when the reader refuses the file
        QCOMPARE(sheet[QStringLiteral("rows")].toArray()[1].toArray(), expectedRow(awkward));
        const QJsonObject style = sheet[QStringLiteral("style")].toObject();
        QVERIFY(style[QStringLiteral("widths")].toArray()[0].toDouble() > 6);
        QCOMPARE(style[QStringLiteral("margins")].toArray(), QJsonArray({0.7, 0.7, 0.75, 0.75}));
    }

    void theToolWritesAGroupByTheFileNamesFormat()
    {
        TestDatabase db;
        for (const Student &student : students())
            db.insert(student);
        const ToolRun run = runTool(db.folder(), {QStringLiteral("export"), db.path(), QStringLiteral("Список.ODS"),
                                                  QStringLiteral("--group"), QStringLiteral("ЭК-22")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out.trimmed(), QStringLiteral("Записан «Список.ODS»: студентов 1"));
        const QJsonArray rows = readBack(db.folder() + QStringLiteral("/Список.ODS"))[QStringLiteral("rows")].toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].toArray()[0].toString(), QStringLiteral("Петров"));
    }

    // A group's listing reads only the rows that can be of the group; it shows exactly those that
    // the group's filter shows over the whole table, whatever the case, the letters or the length.
    void aGroupListsTheStudentsItsFilterShows()
    {
        const QStringList stored{u"ПИ-21"_s, u"пи-21"_s, u"Пи-21 "_s, u"ПИ-211"_s, u"ПИ-2"_s, QString(""), u"ΣΑΣ"_s,
                                 u"σας"_s, u"\u212a-1"_s, u"k-1"_s, u"Ǆ"_s, u"ǅ"_s, u"ǆ"_s, u"Ёлка"_s, u"ёлка"_s,
                                 u"елка"_s, u"БУХГАЛТЕРИЯ-1"_s, u"бухгалтерия-1"_s, u"Бухгалтерия-12"_s, QString()};
        const std::pair<QString, QStringList> asked[] = {
            {u"пи-21"_s, {u"ПИ-21"_s, u"пи-21"_s}},
            {u"пи-21 "_s, {u"Пи-21 "_s}},
            {u"ПИ-2"_s, {u"ПИ-2"_s}},
            {u"σασ"_s, {u"ΣΑΣ"_s, u"σας"_s}},
            {u"K-1"_s, {u"\u212a-1"_s, u"k-1"_s}},
            {u"ǅ"_s, {u"Ǆ"_s, u"ǅ"_s, u"ǆ"_s}},
            {u"ЁЛКА"_s, {u"Ёлка"_s, u"ёлка"_s}},
            {u"Бухгалтерия-1"_s, {u"БУХГАЛТЕРИЯ-1"_s, u"бухгалтерия-1"_s}},
        };
        TestDatabase file;
        std::unique_ptr<TestServer> server;
        QStringList targets{file.path()};
        if (TestServer::missingPrograms().isEmpty()) {
            server = std::make_unique<TestServer>();
            targets << server->createStudentDatabase();
        }
        for (const QString &target : targets) {
            Connection connection(QStringLiteral("fill"));
            connection.open(target);
            for (const QString &group : stored) {
                QSqlQuery insert(connection.database());
                insert.prepare(QStringLiteral("INSERT INTO \"%1\" (\"Группа\") VALUES (?)").arg(StudentRecord::tableName));
                insert.addBindValue(group.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(group));
                QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
            }
            for (const auto &[group, expected] : asked) {
                const StudentListing listing(target, group);
                QStringList shown;
                for (int row = 0; row < listing.table().recordCount(); ++row)
                    shown << listing.table().value(row, listing.table().fieldIndex(QStringLiteral("Группа"))).value_or(QString());
                QCOMPARE(shown, expected);
            }
        }
    }

    void theToolRefusesWhatItCannotDo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown format") << QStringList{QStringLiteral("list.txt")} << 2
                                        << QStringLiteral("Формат файла «list.txt» не известен");
        QTest::newRow("group without a name") << QStringList{QStringLiteral("list.csv"), QStringLiteral("--group")} << 2
                                              << QStringLiteral(": anketa-db export FILE OUT");  // «Usage» or «Использование», by the locale
        QTest::newRow("no such folder") << QStringList{QStringLiteral("нет/list.xlsx")} << 1
                                        << QStringLiteral("Не удаётся записать «нет/list.xlsx»: ");
        // As print-list refuses it: a heading alone is no group's list.
        QTest::newRow("group without students")
            << QStringList{QStringLiteral("list.xlsx"), QStringLiteral("--group"), QStringLiteral("ЗЗ-99")} << 1
            << QStringLiteral("» нет студентов группы «ЗЗ-99»; файл не записан");
    }
    void theToolRefusesWhatItCannotDo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        TestDatabase db;
        db.insert(awkward);
        const ToolRun run = runTool(db.folder(), QStringList{QStringLiteral("export"), db.path()} + arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(filesIn(db.folder()), QSet<QString>{QFileInfo(db.path()).fileName()});
    }

    // A disk that fills up while the file is written: the earlier file stays whole and no part of
    // the new one is left, in every format.
    void aFullDiskLeavesNoPartialFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << QStringLiteral("list.xlsx");
        QTest::newRow("ods") << QStringLiteral("list.ods");
        QTest::newRow("csv") << QStringLiteral("list.csv");
    }
    void aFullDiskLeavesNoPartialFile()
    {
        QFETCH(QString, file);
        TestDatabase db;
        db.insertDemo(1000);
        const QString path = db.folder() + u'/' + file;
        {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // Files may grow to 64 KiB only; the list is larger in every format.
        const QString command = QStringLiteral("ulimit -f 64; trap '' XFSZ; exec \"$0\" \"$@\"");
        const ToolRun run = runProgram(QStringLiteral("/bin/sh"), db.folder(),
                                       {QStringLiteral("-c"), command, builtProgram(QStringLiteral("anketa-db")),
                                        QStringLiteral("export"), db.path(), file});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Не удаётся записать «%1»: диск заполнен").arg(file)), qPrintable(run.err));
        QVERIFY2(!run.err.trimmed().contains(u'\n'), qPrintable(run.err));  // the cause alone, no library's own lines
        QCOMPARE(contentOf(path), QByteArray("earlier"));
        QCOMPARE(filesIn(db.folder()), QSet<QString>({QFileInfo(db.path()).fileName(), file}));

        // With room, the file takes the place of the earlier one and keeps the permissions it had.
        const ToolRun again = runTool(db.folder(), {QStringLiteral("export"), db.path(), file});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(modeOf(path), 0640);
        QCOMPARE(readBack(path)[QStringLiteral("rows")].toArray().size(), 1001);
    }
};

TEST_GUILESS_MAIN(ExportTest)
#include "test_export.moc"
