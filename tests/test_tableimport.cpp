// anketa-db import-table on a file and on a PostgreSQL server the test starts itself: the summary,
// the dry run, duplicates of the register and of the file skipped, added or filled, a refused row
// that writes nothing, and a journal entry naming the file and the row for each student written.
#include "records/StudentRecord.h"
#include "records/journal/Journal.h"
#include "tests/BothEngines.h"
#include "tests/Clerk.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/TestServer.h"
#include "tests/ToolProcess.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Headings by caption and by field name, in another case and with "ё" as "е"; a student the
// register holds (spelt otherwise), one new twice, one new without a group.
const QByteArray sheet = QStringLiteral(
    " фамилия ;Имя;ДАТА РОЖДЕНИЯ;группа;ТелМобСТ;Сведения о матери: Фамилия;Примечание\r\n"
    "елкина;АННА;01.02.2005;;0123456789;Ёлкина;не загружать\r\n"
    "Ким;Ли;03.04.2004;ПИ-21;;;\r\n"
    "ким ;ли;03.04.2004;ПИ-22;;Ким;\r\n"
    "Орлов;Олег;;;;;\r\n").toUtf8();

// A field without a value comes back as "∅", so a missing value shows up in a failed comparison
// and stays distinct from an empty string. `place` is the student's position in table order,
// counted from 0.
QString value(const Clerk &clerk, int place, const QString &field)
{
    return clerk.students.tableValue(place, clerk.students.fieldIndex(field)).value_or(QStringLiteral("∅"));
}

}  // namespace

// Each test runs once per data row, and the rows pick the engine. Every run builds its own
// register through registerWithOneStudent(), so nothing one import writes can reach the next; only
// the server and the folder of sheets are shared.
class TableImportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;
    // Kept in the fixture rather than in registerWithOneStudent(), because the register must
    // outlive that call: the tool and a second Clerk both open it afterwards.
    std::unique_ptr<TestDatabase> file;
    QTemporaryDir folder;

    // A register holding «Ёлкина Анна, 01.02.2005» with no phone, on the case's engine.
    QString registerWithOneStudent()
    {
        const QString target = emptyRegister(server.get(), file);
        Clerk clerk(target);
        clerk.students.append();
        clerk.students.setFieldValue(QStringLiteral("ФамилияСТ"), QStringLiteral("Ёлкина"));
        clerk.students.setFieldValue(QStringLiteral("ИмяСТ"), QStringLiteral("Анна"));
        clerk.students.setFieldValue(QStringLiteral("ДатаРождСТ"), QStringLiteral("01.02.2005"));
        // ПИ-11 occurs neither in the sheet nor in the --group argument, so a later check that
        // finds it proves the import left the group alone.
        clerk.students.setFieldValue(QStringLiteral("Группа"), QStringLiteral("ПИ-11"));
        clerk.students.post();
        return target;
    }
private Q_SLOTS:
    void initTestCase()
    {
        // Without the server programs the pointer stays null, which is why each test passes it to
        // REQUIRE_ENGINE before touching a register.
        if (TestServer::missingPrograms().isEmpty())
            server = std::make_unique<TestServer>();
        // Written once for all tests, which only read it. The tool is given the bare name together
        // with folder.path(), and the journal note is expected to quote that same bare name.
        writeFile(folder.filePath(QStringLiteral("приём.csv")), sheet);
    }
    void cleanupTestCase() { server.reset(); }
    // Qt Test calls this after every data row, failed ones included, so the next row starts with
    // no database left over.
    void cleanup() { file.reset(); }

    void dryRunSummarisesAndWritesNothing_data() { addEngineRows(); }
    void dryRunSummarisesAndWritesNothing()
    {
        REQUIRE_ENGINE(server);
        const QString target = registerWithOneStudent();
        const ToolRun run = runTool(folder.path(), {QStringLiteral("import-table"), target, QStringLiteral("приём.csv"),
                                                    QStringLiteral("--dry-run")});
        QCOMPARE(run.exitCode, 0);
        // The four data rows are split without overlap: Ким and Орлов are new, елкина matches the
        // register's Ёлкина despite case and "ё", and the second ким repeats the row above it. 2 +
        // 1 + 1 + 0 = 4.
        QCOMPARE(run.out, QStringLiteral("Новых студентов: 2\nВероятных повторов студентов реестра: 1\nПовторов строк таблицы: 1\n"
                                         "Строк, которые не могут быть загружены: 0\nПробная загрузка: ничего не записано\n"));
        Clerk clerk(target);
        // The one student is the one put there beforehand; 3 would mean the dry run had saved the
        // two new ones.
        QCOMPARE(clerk.students.tableRecordCount(), 1);
    }

    // "skip" passes over елкина and the second ким. "add" writes all four rows, keeping the
    // sheet's spelling down to the trailing space of "ким ". "fill" completes Ёлкина with the
    // phone but still skips the second ким, since it repeats the sheet and not the register.
    void duplicatesAreSkippedAddedOrFilled_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("surnames");  // the register's, in table order, afterwards
        QTest::addColumn<QString>("firstPhone");    // the first student's phone afterwards
        for (const bool onServer : {false, true}) {
            const char *engine = onServer ? "server" : "file";
            QTest::addRow("%s, skip", engine) << onServer << QStringLiteral("skip")
                                              << QStringLiteral("Добавлено: 2, дополнено: 0, пропущено: 2")
                                              << QStringList{QStringLiteral("Ёлкина"), QStringLiteral("Ким"), QStringLiteral("Орлов")}
                                              << QStringLiteral("∅");
            QTest::addRow("%s, add", engine) << onServer << QStringLiteral("add")
                                             << QStringLiteral("Добавлено: 4, дополнено: 0, пропущено: 0")
                                             << QStringList{QStringLiteral("Ёлкина"), QStringLiteral("елкина"), QStringLiteral("Ким"),
                                                            QStringLiteral("ким "), QStringLiteral("Орлов")}
                                             << QStringLiteral("∅");
            QTest::addRow("%s, fill", engine) << onServer << QStringLiteral("fill")
                                              << QStringLiteral("Добавлено: 2, дополнено: 1, пропущено: 1")
                                              << QStringList{QStringLiteral("Ёлкина"), QStringLiteral("Ким"), QStringLiteral("Орлов")}
                                              << QStringLiteral("0123456789");
        }
    }
    void duplicatesAreSkippedAddedOrFilled()
    {
        REQUIRE_ENGINE(server);
        QFETCH(QString, choice);
        QFETCH(QString, summary);
        QFETCH(QStringList, surnames);
        QFETCH(QString, firstPhone);
        const QString target = registerWithOneStudent();
        const QStringList arguments{QStringLiteral("import-table"), target, QStringLiteral("приём.csv"), QStringLiteral("--group"),
                                    QStringLiteral("ПИ-99"), QStringLiteral("--duplicates"), choice};
        const ToolRun run = runTool(folder.path(), arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.endsWith(summary + u'\n'), qPrintable(run.out + run.err));
        {
            // The inner block ends this Clerk before the tool runs on the same register again
            // below.
            Clerk clerk(target);
            QStringList found;
            for (int place = 0; place < clerk.students.tableRecordCount(); ++place)
                found << value(clerk, place, QStringLiteral("ФамилияСТ"));
            QCOMPARE(found, surnames);
            QCOMPARE(value(clerk, 0, QStringLiteral("ТелМобСТ")), firstPhone);
            QCOMPARE(value(clerk, 0, QStringLiteral("Группа")), QStringLiteral("ПИ-11"));  // the group stays the register's
            // The place depends on the choice: 2 for skip and fill, 4 for add. The comparison of
            // `found` above has already shown that the register has this order, so the index is
            // valid for it.
            const int orlov = int(surnames.indexOf(QStringLiteral("Орлов")));
            QCOMPARE(value(clerk, orlov, QStringLiteral("Группа")), QStringLiteral("ПИ-99"));
            QCOMPARE(value(clerk, orlov, QStringLiteral("ДатаРождСТ")), QStringLiteral("∅"));
            // One entry a student written, naming the file and the row.
            QStringList notes;
            for (const JournalEntry &entry : Journal(clerk.connection).history())
                if (entry.note.startsWith(QStringLiteral("из таблицы")))
                    notes << entry.note;
            // The student entered beforehand has no such note, hence the minus one; fill adds one
            // for the completed Ёлкина. That gives 3 - 1 = 2 for skip, 5 - 1 = 4 for add and 3 - 1
            // + 1 = 3 for fill.
            QCOMPARE(notes.size(), surnames.size() - 1 + (choice == u"fill" ? 1 : 0));
            // Rows are counted from 1 with the headings included, so Орлов, the fourth student of
            // the sheet, is row 5.
            QVERIFY2(notes.contains(QStringLiteral("из таблицы «приём.csv», строка 5")), qPrintable(notes.join(u'|')));
        }
        // The same file again brings no one twice.
        if (choice != u"add") {
            const ToolRun again = runTool(folder.path(), arguments);
            QCOMPARE(again.exitCode, 0);
            QVERIFY2(again.out.contains(QStringLiteral("Добавлено: 0, ")), qPrintable(again.out));
        }
    }

    // Any refused row writes nothing at all, and each is named with its row, column and reason.
    void aRefusedRowWritesNothing_data() { addEngineRows(); }
    void aRefusedRowWritesNothing()
    {
        REQUIRE_ENGINE(server);
        const QString target = registerWithOneStudent();
        // Row 2 is valid on purpose: it shows that a good row is held back too when others are
        // refused. Row 3 has no surname, and the group in row 4 is 21 letters long, one over the
        // limit of 20. The length is counted in characters, as those letters take 42 bytes in
        // UTF-8.
        writeFile(folder.filePath(QStringLiteral("refused.csv")),
                  (QStringLiteral("Фамилия;Имя;Группа\r\nНовиков;Иван;ПИ-21\r\n;Без фамилии;ПИ-21\r\nДлинный;Иван;") +
                   QString(21, u'Г') + QStringLiteral("\r\n"))
                      .toUtf8());
        const ToolRun run = runTool(folder.path(), {QStringLiteral("import-table"), target, QStringLiteral("refused.csv")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains(QStringLiteral("  строка 3, столбец «Фамилия»: фамилия пуста\n")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("  строка 4, столбец «Группа»: значение длиннее 20 знаков, которые вмещает поле (21)\n")),
                 qPrintable(run.out));
        QVERIFY2(run.err.contains(QStringLiteral("ничего не записано")), qPrintable(run.err));
        Clerk clerk(target);
        // A count of 2 would mean Новиков from the valid row had been saved before the refusal.
        QCOMPARE(clerk.students.tableRecordCount(), 1);
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it; without that the program does not link.
TEST_GUILESS_MAIN(TableImportTest)
#include "test_tableimport.moc"
