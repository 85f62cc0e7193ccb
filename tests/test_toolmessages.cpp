// What anketa-db says: a file name is shown as given, whatever it holds; names that name nothing,
// and things that are not files, are refused as what they are; a register it cannot use is told
// by cause, in Russian, SQLite's words only after it.
#include "records/StudentRecord.h"
#include "tests/FullDisk.h"
#include "tests/JetFixtures.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "tools/Commands.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>
#include <optional>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The lines of `text` that have words but not one Russian letter: SQLite's or the system's
// English left to speak alone.
QStringList englishAloneLines(const QString &text)
{
    // Looks at the text line by line, so an English line is found even when a Russian one stands
    // beside it. "database is locked" alone would be returned, but "Файл повреждён (database disk
    // image is malformed)" would not, as it has letters of both scripts.
    QStringList lines;
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        bool latin = false;
        bool russian = false;
        for (const QChar c : line) {
            // Digits, spaces and punctuation belong to neither script, so a line made of them
            // alone sets neither flag and is not reported.
            latin = latin || c.script() == QChar::Script_Latin;
            russian = russian || c.script() == QChar::Script_Cyrillic;
        }
        if (latin && !russian)
            lines << line;
    }
    return lines;
}

// Overwrites the start of the pages where the student table and the journal's two tables begin,
// so that reading any of them finds the file damaged.
void damageTables(const TestDatabase &db)
{
    QFile file(db.path());
    // Without the damage the test would prove nothing, so a file that cannot be opened ends the
    // whole program at once.
    if (!file.open(QIODevice::ReadWrite))
        qFatal("cannot damage %s", qPrintable(db.path()));
    const QByteArray header = file.read(100);
    // An SQLite file keeps its page size in bytes 16 and 17 of its header, high byte first: 0x10
    // 0x00 gives 4096.
    const qint64 pageSize = (uchar(header[16]) << 8) | uchar(header[17]);
    for (const QString &table : {StudentRecord::tableName, QStringLiteral("Журнал"), QStringLiteral("ЖурналЗначения")}) {
        // Where a table begins is asked of the database itself. The schema's own page is not
        // overwritten, so this query keeps working for the second and third table, and the file
        // can still be opened with its damage met on reading the tables.
        const qint64 rootPage =
            db.value(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(table)).toLongLong();
        // SQLite numbers its pages from 1, so with pages of 4096 bytes page 5 starts at byte
        // 16384. The bytes written there cover the start of the page's header, whose first byte
        // must be one of a few page types, and 0xFF is not among them.
        file.seek((rootPage - 1) * pageSize);
        file.write(QByteArray(16, '\xff'));
    }
}

// A command of anketa-db run in this process, so that a full disk of its own reaches it too; what
// it said on standard error, and its exit code.
struct CommandRun {
    int exitCode;
    QString err;
};

// Calls the command's function directly, with its name taken off the arguments. File names in them
// are relative, so the caller has to set the working folder first. What the command writes to
// standard output is collected but not returned.
CommandRun runCommand(const QStringList &arguments)
{
    using Command = int (*)(const QStringList &, QTextStream &, QTextStream &);
    // The first argument must be in this table. An unknown name would yield a null pointer, which
    // is then called, so a command added to registerCommands() has to be added here as well.
    static const QHash<QString, Command> commands{
        {QStringLiteral("undelete"), undeleteCommand},     {QStringLiteral("erase"), eraseCommand},
        {QStringLiteral("deleted"), deletedCommand},       {QStringLiteral("history"), historyCommand},
        {QStringLiteral("print-pdf"), printPdfCommand},    {QStringLiteral("print-list"), printListCommand},
        {QStringLiteral("duplicates"), duplicatesCommand}, {QStringLiteral("export"), exportCommand},
        {QStringLiteral("copy"), copyCommand},
    };
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    const int code = commands.value(arguments[0])(arguments.mid(1), outStream, errStream);
    return {code, err};
}

// Each command that reads or mends a register, its register "БД Анкета.mdb" in the working folder.
const QList<QStringList> &registerCommands()
{
    // The order matters: troubleUnderWayIsToldByCause_data() picks undelete, erase, deleted and
    // history by the indexes 0 to 3. The keys matter too: the tests delete student 3 beforehand,
    // so that undelete has one to bring back, and leave student 2 in place for erase.
    static const QList<QStringList> commands{
        {"undelete", "БД Анкета.mdb", "3"},      {"erase", "БД Анкета.mdb", "2", "--yes", "--reason", "r"},
        {"deleted", "БД Анкета.mdb"},            {"history", "БД Анкета.mdb"},
        {"print-pdf", "БД Анкета.mdb", "o.pdf"}, {"print-list", "БД Анкета.mdb", "o.pdf"},
        {"duplicates", "БД Анкета.mdb"},         {"export", "БД Анкета.mdb", "o.csv"},
        {"copy", "БД Анкета.mdb", "c.mdb"},
    };
    return commands;
}

}  // namespace

// The tests check the exit code along with the words: 0 for success, 1 for a command that was
// refused or failed, 2 for a wrong call. They start the built programs as processes, except
// troubleUnderWayIsToldByCause(), which calls the commands inside this process.
class ToolMessagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Under a Russian locale a wrong call of either program is told in Russian, as their help is.
    void usageErrorsAreRussianUnderARussianLocale_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // A part of what must appear on standard error, so the rest of the message may change
        // without breaking the test.
        QTest::addColumn<QString>("expected");
        QTest::newRow("an unknown command") << QStringLiteral("anketa-db") << QStringList{QStringLiteral("bogus")}
                                            << QStringLiteral("Неизвестная команда «bogus».");
        QTest::newRow("a command without its arguments") << QStringLiteral("anketa-db") << QStringList{QStringLiteral("export")}
                                                         << QStringLiteral("Использование: anketa-db export FILE OUT");
        QTest::newRow("two register files") << QStringLiteral("anketa") << QStringList{QStringLiteral("a.mdb"), QStringLiteral("b.mdb")}
                                             << QStringLiteral("Лишний аргумент «b.mdb»: укажите один файл реестра.");
        QTest::newRow("a file and a server") << QStringLiteral("anketa")
                                             << QStringList{QStringLiteral("--database"), QStringLiteral("postgresql:///x"),
                                                            QStringLiteral("a.mdb")}
                                             << QStringLiteral("--database и a.mdb называют два разных реестра");
    }
    void usageErrorsAreRussianUnderARussianLocale()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        // LC_ALL overrides the other locale variables. LANGUAGE is removed because a list of
        // languages in it could take precedence over the locale and bring another language back.
        QProcessEnvironment russian = QProcessEnvironment::systemEnvironment();
        russian.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        russian.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
        russian.remove(QStringLiteral("LANGUAGE"));
        // The program anketa is started here as well, and the offscreen platform spares it the
        // need for a display.
        russian.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QTemporaryDir folder;
        const ToolRun run = runProgram(builtProgram(program), folder.path(), arguments, russian);
        // 2 marks a wrong call, apart from the 1 with which a command reports that it could not do
        // its work.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(expected), qPrintable(run.err));
        // The help after it names the commands and options as they are typed, in Latin letters.
        QVERIFY2(englishAloneLines(run.err.section(u'\n', 0, 0)).isEmpty() && !run.err.contains(QLatin1String("Usage:")),
                 qPrintable(run.err));
    }

    void messagesShowNamesAsGiven_data()
    {
        QTest::addColumn<QList<QStringList>>("before");  // commands run first, each must succeed
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");  // on standard output when it succeeds, on error otherwise
        // The names hold %1 and %2 on purpose. A message filled in by one arg() after another
        // would replace these inside the name it had just inserted: "«%1»: %2" with d%1%2.mdb and
        // then 2 would show a 2 within the name.
        const QString db = QStringLiteral("d%1%2.mdb");
        // The rows that need an existing register create it first, with two students, under the
        // same awkward name.
        const QList<QStringList> demo{{QStringLiteral("demo"), db, QStringLiteral("2")}};
        QTest::newRow("create") << QList<QStringList>{} << QStringList{"create", "c %1 %2.mdb"} << 0
                                << "Создана пустая база данных «c %1 %2.mdb»";
        QTest::newRow("create over a file") << demo << QStringList{"create", db} << 1
                                            << "Файл «d%1%2.mdb» уже существует; он не будет перезаписан";
        QTest::newRow("demo") << QList<QStringList>{} << QStringList{"demo", db, "2"} << 0
                              << "Создана демонстрационная база данных «d%1%2.mdb»: студентов 2";
        // Here the bad count is itself "%1", and it must be quoted back unchanged. As a wrong
        // argument it gives 2, not 1.
        QTest::newRow("demo, bad count") << QList<QStringList>{} << QStringList{"demo", db, "%1"} << 2
                                         << "а не «%1»";
        // The pages are counted in the message, and the two students of the demo register make
        // two.
        QTest::newRow("print-pdf") << demo << QStringList{"print-pdf", db, "p %1 %2.pdf"} << 0
                                   << "Записан «p %1 %2.pdf»: страниц 2";
        QTest::newRow("print-pdf, no such key") << demo << QStringList{"print-pdf", db, "p.pdf", "999"} << 1
                                                << "В «d%1%2.mdb» нет записи с кодом 999; PDF не записан";
        QTest::newRow("import-mdb, no source") << QList<QStringList>{} << QStringList{"import-mdb", "s %1 %2.mdb", "n.mdb"} << 1
                                               << "Файл «s %1 %2.mdb» не найден";
        // The one row that reads a Jet test file. The numbers in its message belong to that file's
        // Table1: two records, nine columns of which none is carried over, and three warnings.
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
        // The row that needs the Jet file is recognised by its argument, so the other rows run
        // even where those files are absent.
        if (arguments.contains(jetFile(QStringLiteral("V2000_test.mdb"))))
            REQUIRE_JET_FIXTURES();
        QTemporaryDir dir;
        // Stops the row if the preparation fails, as the refusal expected afterwards would then
        // have another cause.
        for (const QStringList &command : before)
            QCOMPARE(runTool(dir.path(), command).exitCode, 0);
        const ToolRun result = runTool(dir.path(), arguments);
        QCOMPARE(result.exitCode, exitCode);
        // Results belong on standard output and complaints on standard error, so the stream
        // examined follows from the expected exit code. A message sent to the wrong one fails the
        // test.
        const QString &said = exitCode == 0 ? result.out : result.err;
        QVERIFY2(said.contains(expected), qPrintable(said));
    }

    void emptyNamesAreMisuse_data()
    {
        // An empty string passed for a name, once for each place where these commands take one.
        // The other files named here, such as d.mdb and old.mdb, do not exist, so an empty name
        // has to be noticed before a missing file is.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("create") << QStringList{"create", ""};
        QTest::newRow("demo") << QStringList{"demo", "", "3"};
        QTest::newRow("print-pdf database") << QStringList{"print-pdf", "", "p.pdf"};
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
        // The message must go on to the usage of the very command that was called, not to the
        // general help.
        QVERIFY2(result.err.contains(QStringLiteral(": anketa-db ") + arguments[0]), qPrintable(result.err));
        // Hidden entries are listed too, so a temporary file left in the folder would also fail
        // the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // A named pipe where the database should be is called one, and nothing waits on it.
    void namedPipeIsCalledWhatItIs_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("create") << QStringList{"create", "БД Анкета.mdb"}
                                << "«БД Анкета.mdb» — именованный канал; база данных на этом месте не будет создана";
        QTest::newRow("print-pdf") << QStringList{"print-pdf", "БД Анкета.mdb", "p.pdf"}
                                   << "«БД Анкета.mdb» в рабочей папке %1 — именованный канал, а не файл базы данных";
        QTest::newRow("import-mdb source") << QStringList{"import-mdb", "БД Анкета.mdb", "n.mdb"}
                                           << "«БД Анкета.mdb» — именованный канал, а не файл базы данных";
        // With no destination given, import-mdb falls back on "БД Анкета.mdb" in the working
        // folder, which is the pipe. Its source old.mdb does not exist either, so the destination
        // has to be judged first for this message to appear.
        QTest::newRow("import-mdb destination") << QStringList{"import-mdb", "old.mdb"}
                                                << "«БД Анкета.mdb» — именованный канал; укажите имя файла новой базы данных";
        // backup is given no name at all and comes upon the pipe through the same default name.
        QTest::newRow("backup") << QStringList{"backup"} << "«БД Анкета.mdb» — именованный канал, а не файл базы данных";
    }

    void namedPipeIsCalledWhatItIs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("БД Анкета.mdb"));
        // Nothing holds the other end of the pipe. A program that opened it for reading as if it
        // were a file would wait for a writer, so the kind of file has to be found out before
        // opening.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const ToolRun result = runTool(dir.path(), arguments);
        QCOMPARE(result.exitCode, 1);
        // The print-pdf row names the working folder, which is known only now that the temporary
        // folder exists, so it is put in place of %1 here. In the rows without %1 nothing is
        // replaced.
        QVERIFY2(result.err.contains(expected.replace(QStringLiteral("%1"), QDir::toNativeSeparators(dir.path()))),
                 qPrintable(result.err));
        // A pipe is listed only with QDir::System. Without that flag the list would be empty and
        // the comparison would fail even though the pipe is still there.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("БД Анкета.mdb")});
        // The pipe must still be a pipe: a command that replaced it with a regular file of the
        // same name would pass the list of names above.
        QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    }

    // A folder or a pipe where a file written for the user should go is refused before anything is
    // written: it stays where it was, with what it holds, and no file takes its name.
    void outputInTheWayIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("kind");
        const QString db = QStringLiteral("БД Анкета.mdb");
        // Five commands with two kinds of obstacle each. The output stands last in every argument
        // list, and the test relies on that to find it.
        for (const QString &kind : {QStringLiteral("папка"), QStringLiteral("именованный канал")}) {
            QTest::addRow("export csv, %s", qPrintable(kind)) << QStringList{"export", db, "out.csv"} << kind;
            QTest::addRow("export xlsx, %s", qPrintable(kind)) << QStringList{"export", db, "out.xlsx"} << kind;
            QTest::addRow("print-pdf, %s", qPrintable(kind)) << QStringList{"print-pdf", db, "out"} << kind;
            QTest::addRow("print-list, %s", qPrintable(kind)) << QStringList{"print-list", db, "out"} << kind;
            QTest::addRow("erase, %s", qPrintable(kind)) << QStringList{"erase", db, "2", "--yes", "--reason", "r", "--act", "out"} << kind;
        }
        // The same folder typed with a slash at its end, which makes sense for a folder and not
        // for a pipe.
        QTest::newRow("erase, folder/") << QStringList{"erase", db, "2", "--yes", "--reason", "r", "--act", "out/"} << QStringLiteral("папка");
    }

    void outputInTheWayIsRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, kind);
        TestDatabase db;
        db.insertDemo(3);
        // For "out/" fileName() is empty, so the slash is cut off and the obstacle is created as
        // plain "out". The arguments keep the slash, and the message must show it as typed.
        const QString output = QDir(db.folder()).filePath(QFileInfo(arguments.last()).fileName().isEmpty()
                                                             ? arguments.last().chopped(1) : arguments.last());
        const QString inside = QDir(output).filePath(QStringLiteral("kept.txt"));
        if (kind == u"папка") {
            QVERIFY(QDir().mkdir(output));
            writeFile(inside, "kept");
        } else {
            QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0600), 0);
        }
        // Taken after the obstacle is in place, so that the lists before and after can be compared
        // whole. QDir::System includes the pipe.
        const QStringList before = QDir(db.folder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
        const ToolRun result = runTool(db.folder(), arguments);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("Не удаётся записать «%1»: на этом месте %2, а не файл").arg(arguments.last(), kind)),
                 qPrintable(result.err));
        QCOMPARE(QDir(db.folder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden), before);
        // A folder must still hold its file with the same contents. For a pipe it is enough that
        // no regular file has taken its place.
        if (kind == u"папка")
            QCOMPARE(contentOf(inside), QByteArray("kept"));
        else
            QVERIFY(!QFileInfo(output).isFile());
        // Matters most for erase: when its act cannot be written, student 2 must not be erased
        // either.
        QCOMPARE(db.rowCount(), 3);
    }

    // A register the tool cannot read is told by what is wrong with it and what to do; nothing is
    // left behind.
    void unusableRegisterIsToldByCause_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        const QList<std::pair<QString, QString>> troubles{
            {QStringLiteral("damaged"), QStringLiteral("Файл базы данных «БД Анкета.mdb» повреждён (database disk image is malformed)")},
            {QStringLiteral("empty file"), QStringLiteral("Файл «БД Анкета.mdb» не является реестром анкет этой программы")},
        };
        // Pairs both troubles with all nine commands, 18 rows. A command added to
        // registerCommands() is covered here without further work.
        for (const auto &[trouble, expected] : troubles)
            for (const QStringList &command : registerCommands())
                QTest::addRow("%s, %s", qPrintable(trouble), qPrintable(command[0])) << trouble << command << expected;
    }

    void unusableRegisterIsToldByCause()
    {
        QFETCH(QString, trouble);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        TestDatabase db;
        db.insertDemo(4);
        // Deleting student 3 gives undelete, deleted and history something to find, so without the
        // trouble added next they would have work to do.
        db.exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"Код\" = 3").arg(StudentRecord::tableName));
        if (trouble == QLatin1String("damaged"))
            damageTables(db);
        else
            writeFile(db.path(), QByteArray());
        const ToolRun result = runTool(db.folder(), arguments);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(expected), qPrintable(result.err));
        // SQLite's own words may appear, but on a line with Russian ones, as in the parentheses of
        // the message for a damaged file.
        QVERIFY2(englishAloneLines(result.err).isEmpty(), qPrintable(result.err));
        // Neither an output file nor anything of SQLite's beside the register may remain, hidden
        // entries included.
        QCOMPARE(QDir(db.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("БД Анкета.mdb")});
    }

    // What goes wrong only once a command is under way is told by cause as well: a disk that fills
    // up (on a register of an earlier version, already when its journal is added), another
    // program's lock, a file the account may only read, and one that lacks a part of its journal.
    void troubleUnderWayIsToldByCause_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        const QString full = QStringLiteral("Не удаётся записать в файл базы данных «БД Анкета.mdb»: диск заполнен");
        // On a register without a journal even the commands that only read have to write first, to
        // add it. That is why each of the nine can meet the full disk here, while with the journal
        // in place undelete alone is tried.
        for (const QStringList &command : registerCommands())
            QTest::addRow("full disk, register without a journal, %s", qPrintable(command[0]))
                << QStringLiteral("full disk, no journal") << command << full;
        QTest::newRow("full disk, undelete") << QStringLiteral("full disk") << registerCommands()[0] << full;
        const QString busy = QStringLiteral("Файл базы данных «БД Анкета.mdb» занят другой программой");
        // Undelete and erase are the commands here that change the register and so need the lock
        // that another program holds.
        QTest::newRow("busy, undelete") << QStringLiteral("busy") << registerCommands()[0] << busy;
        QTest::newRow("busy, erase") << QStringLiteral("busy") << registerCommands()[1] << busy;
        QTest::newRow("read-only, undelete") << QStringLiteral("read-only") << registerCommands()[0]
                                             << QStringLiteral("Файл базы данных «БД Анкета.mdb» открыт только для чтения");
        const QString noJournal = QStringLiteral("В базе данных «БД Анкета.mdb» нет журнала изменений");
        // Undelete, deleted and history, by their index in registerCommands(): the ones whose
        // answer comes from the journal.
        for (int command : {0, 2, 3})
            QTest::addRow("read-only, part of the journal missing, %s", qPrintable(registerCommands()[command][0]))
                << QStringLiteral("read-only, journal values missing") << registerCommands()[command] << noJournal;
    }

    void troubleUnderWayIsToldByCause()
    {
        QFETCH(QString, trouble);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        // Declared before the database, so it is set up earlier and outlives it. The disk is made
        // full only around the command, because the preparation below still has to write.
        std::optional<FullDisk> disk;
        if (trouble.startsWith(QLatin1String("full disk")))
            disk.emplace();
        TestDatabase db;
        db.insertDemo(2);
        // The deleted student 3 filled every field to the brim: bringing it back needs pages the
        // file does not have.
        QList<QPair<QString, QString>> brimFull;
        // Starts at 1, leaving out field 0, and fills each field to its declared size. Я takes two
        // bytes in UTF-8, so the record needs twice as many bytes as it has characters.
        for (std::size_t field = 1; field < StudentRecord::fields.size(); ++field)
            brimFull << qMakePair(StudentRecord::fieldName(int(field)), QString(StudentRecord::fields[field].declaredSize, u'Я'));
        // The demo students have the keys 1 and 2. The commands name 3, so a change in how many
        // are inserted has to be matched in registerCommands().
        QCOMPARE(db.insert(brimFull), 3);
        db.exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"Код\" = 3").arg(StudentRecord::tableName));
        if (trouble == QLatin1String("full disk, no journal")) {
            // Removes the journal whole, its triggers as well as its three tables. The deletion
            // above is thereby forgotten, yet undelete must speak of the full disk, as it fails on
            // adding the journal before it can look for student 3.
            for (const QString &trigger : TestDatabase::journalTriggers)
                db.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger));
            for (const QString &table : {QStringLiteral("Журнал"), QStringLiteral("ЖурналЗначения"), QStringLiteral("ЖурналАвтор")})
                db.exec(QStringLiteral("DROP TABLE \"%1\"").arg(table));
            db.exec(QStringLiteral("VACUUM"));  // the file keeps no free pages for the journal
        } else if (trouble == QLatin1String("read-only, journal values missing")) {
            // Leaves the journal's other tables in place, so that finding one of them is not
            // enough to call the journal present. The file is made read-only next, so the missing
            // table cannot be added.
            db.exec(QStringLiteral("DROP TABLE \"ЖурналЗначения\""));
        }
        // Has to follow the statements above, which still change the file.
        if (trouble.startsWith(QLatin1String("read-only")))
            db.makeReadOnly();
        // Another program's write, not yet committed.
        std::unique_ptr<sqlite3, int (*)(sqlite3 *)> writer(nullptr, &sqlite3_close);
        if (trouble == QLatin1String("busy")) {
            sqlite3 *handle = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(db.path()).constData(), &handle), SQLITE_OK);
            // Handed over before the next check, so that the connection is closed even if that
            // check fails and leaves the function.
            writer.reset(handle);
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first
            // change. The transaction stays open while the command runs and ends when `writer`
            // closes the connection.
            QCOMPARE(sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        CommandRun result{};
        {
            // The commands name the register relative to the working folder. This block bounds the
            // altered state: at its end the account is given back first and then the folder, in
            // reverse order of their declaration.
            WorkingDirectory cwd(db.folder());
            std::optional<AsAnotherAccount> reader;
            // Permission bits do not stop root from writing, so a read-only file is a real
            // obstacle only when another account runs the command.
            if (trouble.startsWith(QLatin1String("read-only")))
                reader.emplace();
            // Full only while the command runs. The checks come after the block, once the disk,
            // the account and the working folder are back as they were.
            if (disk)
                disk->setFull(true);
            result = runCommand(arguments);
            if (disk)
                disk->setFull(false);
        }
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(expected), qPrintable(result.err));
        QVERIFY2(englishAloneLines(result.err).isEmpty(), qPrintable(result.err));
    }

    // A name where the register should be that names something else is refused as what it is,
    // before a safety copy's folder is made beside it.
    void restoreOverWhatIsNoFileIsRefused_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<QString>("expected");
        QTest::newRow("device") << true << QStringLiteral("«нет файла» — устройство, а не файл базы данных");
        QTest::newRow("folder") << false << QStringLiteral("«нет файла» — папка, а не файл базы данных");
    }

    void restoreOverWhatIsNoFileIsRefused()
    {
        QFETCH(bool, device);
        QFETCH(QString, expected);
        TestDatabase db;
        const QDir folder(db.folder());
        const QString file = QStringLiteral("нет файла");
        // The device is a link to /dev/null inside the test's folder, so the tool has to judge
        // what the link leads to. The check around both calls makes sure that the obstacle exists
        // before the tool is run.
        QVERIFY(device ? QFile::link(QStringLiteral("/dev/null"), folder.filePath(file)) : folder.mkdir(file));
        const ToolRun result = runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("БД Анкета.mdb"), file});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(expected), qPrintable(result.err));
        QVERIFY2(englishAloneLines(result.err).isEmpty(), qPrintable(result.err));
        // Just the register and the obstacle. QDir::System keeps a link to a device in the list,
        // and a folder made for a safety copy would show up as a third entry.
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{QStringLiteral("БД Анкета.mdb"), file}));
        // The folder in the way must have stayed empty: a copy must not be put inside it under the
        // name of its source.
        if (!device)
            QCOMPARE(QDir(folder.filePath(file)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

TEST_MAIN(ToolMessagesTest)
#include "test_toolmessages.moc"
