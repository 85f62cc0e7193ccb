// What anketa-db says: a file name is shown as given, whatever it holds; names that name nothing,
// and things that are not files, are refused as what they are.
#include "tests/JetFixtures.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

// Pairs of a data function and a test of the same name: each row is one run of anketa-db in a
// temporary folder of its own. The relative names in a row resolve there, so rows can reuse a name
// such as p.pdf without meeting each other's files.
class ToolMessagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The names hold %1 and %2 because the messages are filled in with QString::arg. Two chained
    // calls would search the inserted name again: for demo, .arg(path).arg(count) turns d%1%2.mdb
    // into d2%2.mdb. One call with both values replaces the markers in a single pass and keeps the
    // name.
    void messagesShowNamesAsGiven_data()
    {
        QTest::addColumn<QList<QStringList>>("before");  // commands run first, each must succeed
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");  // on standard output when it succeeds, on error otherwise
        const QString db = QStringLiteral("d%1%2.mdb");
        // Setup for the rows that need an existing register; its two students also give print-pdf
        // the two pages it reports.
        const QList<QStringList> demo{{QStringLiteral("demo"), db, QStringLiteral("2")}};
        QTest::newRow("create") << QList<QStringList>{} << QStringList{"create", "c %1 %2.mdb"} << 0
                                << "Создана пустая база данных «c %1 %2.mdb»";
        QTest::newRow("create over a file") << demo << QStringList{"create", db} << 1
                                            << "Файл «d%1%2.mdb» уже существует; он не будет перезаписан";
        QTest::newRow("demo") << QList<QStringList>{} << QStringList{"demo", db, "2"} << 0
                              << "Создана демонстрационная база данных «d%1%2.mdb»: студентов 2";
        // Here the rejected count is itself a marker and must come back untouched. Misuse ends
        // with 2, while a well-formed command that cannot be carried out ends with 1.
        QTest::newRow("demo, bad count") << QList<QStringList>{} << QStringList{"demo", db, "%1"} << 2
                                         << "а не «%1»";
        QTest::newRow("print-pdf") << demo << QStringList{"print-pdf", db, "p %1 %2.pdf"} << 0
                                   << "Записан «p %1 %2.pdf»: страниц 2";
        // 999 is a valid number, so this is a failed lookup (1) and not bad usage (2).
        QTest::newRow("print-pdf, no such key") << demo << QStringList{"print-pdf", db, "p.pdf", "999"} << 1
                                                << "В «d%1%2.mdb» нет записи с кодом 999; PDF не записан";
        QTest::newRow("import-mdb, no source") << QList<QStringList>{} << QStringList{"import-mdb", "s %1 %2.mdb", "n.mdb"} << 1
                                               << "Файл «s %1 %2.mdb» не найден";
        // The source is an existing Jet file, so only the new name can carry the markers. Both
        // records are counted although none of the nine columns is carried over.
        QTest::newRow("import-mdb") << QList<QStringList>{}
                                    << QStringList{"import-mdb", jetFile(QStringLiteral("V2000_test.mdb")), "n %1 %2.mdb",
                                                   "--table", "Table1"}
                                    << 0 << "Готово: «n %1 %2.mdb» — записей 2, перенесено столбцов 0 из 9, предупреждений 3";
    }

    void messagesShowNamesAsGiven()
    {
        QFETCH(QList<QStringList>, before);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        // Checked per row, so that the other rows still run where the Jet files are absent.
        if (arguments.contains(jetFile(QStringLiteral("V2000_test.mdb"))))
            REQUIRE_JET_FIXTURES();
        QTemporaryDir dir;
        // A setup command that fails ends the row here, before its result could be mistaken for
        // that of the command under test.
        for (const QStringList &command : before)
            QCOMPARE(runTool(dir.path(), command).exitCode, 0);
        const ToolRun result = runTool(dir.path(), arguments);
        QCOMPARE(result.exitCode, exitCode);
        // The exit code has just been compared, so it can choose the stream: results go to
        // standard output, refusals to standard error.
        const QString &said = exitCode == 0 ? result.out : result.err;
        QVERIFY2(said.contains(expected), qPrintable(said));
    }

    void emptyNamesAreMisuse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("create") << QStringList{"create", ""};
        QTest::newRow("demo") << QStringList{"demo", "", "3"};
        QTest::newRow("print-pdf database") << QStringList{"print-pdf", "", "p.pdf"};
        // d.mdb does not exist either, yet the expected answer is misuse: the empty name has to be
        // noticed before the database is looked for. The last row does the same with old.mdb.
        QTest::newRow("print-pdf output") << QStringList{"print-pdf", "d.mdb", ""};
        QTest::newRow("import-mdb source") << QStringList{"import-mdb", ""};
        QTest::newRow("import-mdb destination") << QStringList{"import-mdb", "old.mdb", ""};
    }

    void emptyNamesAreMisuse()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const ToolRun result = runTool(dir.path(), arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QStringLiteral("Имя файла не может быть пустым")), qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("Usage: anketa-db ") + arguments[0]), qPrintable(result.err));
        // Hidden entries are listed too, so even a leftover temporary file would fail the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // A named pipe where the database should be is called one, and nothing waits on it.
    void namedPipeIsCalledWhatItIs_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("create") << QStringList{"create", "БД Анкета.mdb"}
                                << "«БД Анкета.mdb» — именованный канал; база данных на этом месте не будет создана";
        // The message names the working folder, known only at run time; the test puts it in place
        // of %1.
        QTest::newRow("print-pdf") << QStringList{"print-pdf", "БД Анкета.mdb", "p.pdf"}
                                   << "«БД Анкета.mdb» в рабочей папке %1 — именованный канал, а не файл базы данных";
        QTest::newRow("import-mdb source") << QStringList{"import-mdb", "БД Анкета.mdb", "n.mdb"}
                                           << "«БД Анкета.mdb» — именованный канал, а не файл базы данных";
        // No destination is given, so the default name applies, and that is the pipe. old.mdb does
        // not exist, yet the complaint must be about the destination.
        QTest::newRow("import-mdb destination") << QStringList{"import-mdb", "old.mdb"}
                                                << "«БД Анкета.mdb» — именованный канал; укажите имя файла новой базы данных";
        // Without arguments backup takes the default register name, which is the pipe here.
        QTest::newRow("backup") << QStringList{"backup"} << "«БД Анкета.mdb» — именованный канал, а не файл базы данных";
    }

    void namedPipeIsCalledWhatItIs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("БД Анкета.mdb"));
        // Opening a pipe for reading normally blocks until a writer appears, so a tool that opened
        // it would hang instead of answering.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const ToolRun result = runTool(dir.path(), arguments);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(expected.replace(QStringLiteral("%1"), QDir::toNativeSeparators(dir.path()))),
                 qPrintable(result.err));
        // QDir::System is needed for the pipe to be listed at all; the list then shows that
        // nothing was added beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("БД Анкета.mdb")});
        // A regular file put in the pipe's place would have the same name and pass the listing
        // above, so the kind is checked as well.
        QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    }
};

TEST_GUILESS_MAIN(ToolMessagesTest)
#include "test_toolmessages.moc"
