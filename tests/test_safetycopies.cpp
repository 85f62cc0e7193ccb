// Safety copies of the register (daily, on demand, put back) and the owner-only files the programs make.
#include "records/Connection.h"
#include "records/FileInUse.h"
#include "records/SafetyCopies.h"
#include "records/UserFacingError.h"
#include "report/PreparedReportFile.h"
#include "tests/JetFixtures.h"
#include "tests/ProgramFixture.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

#include <future>
#include <thread>

namespace {

const QString registerName = QStringLiteral("БД Анкета.mdb");
const QString copiesFolder = QStringLiteral("Резервные копии");

int modeOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 0777);
}

// The answer of one statement on any database file, through a connection of its own.
QString answer(const QString &path, const QString &sql)
{
    const QString name = QUuid::createUuid().toString();
    QString result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery query(db);
        result = query.exec(sql) && query.next() ? query.value(0).toString() : query.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

int studentsIn(const QString &path)
{
    return answer(path, QStringLiteral("SELECT count(*) FROM \"ИформацияОСтуденте\"")).toInt();
}

// Names in code-point order, hidden ones (a temporary file left behind) too.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString copyOf(const TestDatabase &db, QDate day)
{
    return QDir(db.folder()).filePath(copiesFolder + QStringLiteral("/БД Анкета %1.mdb").arg(day.toString(Qt::ISODate)));
}

}  // namespace

class SafetyCopiesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Without narrowing, new files would be 0644; the test must see the programs narrow them.
        ::umask(022);
    }

    void theDailyCopyIsMadeOncePerDay()
    {
        TestDatabase db;
        db.insertDemo(3);
        SafetyCopies copies(db.path());
        const QDate monday(2026, 3, 2);
        QCOMPARE(copies.makeDailyCopy(monday), copyOf(db, monday));
        QCOMPARE(studentsIn(copyOf(db, monday)), 3);
        QCOMPARE(modeOf(copyOf(db, monday)), 0600);
        QCOMPARE(modeOf(QDir(db.folder()).filePath(copiesFolder)), 0700);

        db.insertDemo(1);
        QCOMPARE(copies.makeDailyCopy(monday), QString());
        QCOMPARE(studentsIn(copyOf(db, monday)), 3);
        QCOMPARE(copies.makeDailyCopy(monday.addDays(1)), copyOf(db, monday.addDays(1)));
        QCOMPARE(studentsIn(copyOf(db, monday.addDays(1))), 4);
        QCOMPARE(entries(copies.folder()).size(), 2);  // nothing half-written is left
    }

    void theNewest30CopiesAreKeptAndOtherFilesLeftAlone()
    {
        TestDatabase db;
        SafetyCopies copies(db.path());
        QDir().mkdir(copies.folder());
        const QDate first(2026, 1, 1);
        QStringList expected;
        for (int day = 0; day < 33; ++day) {
            const QString name = QStringLiteral("БД Анкета %1.mdb").arg(first.addDays(day).toString(Qt::ISODate));
            writeFile(QDir(copies.folder()).filePath(name), "old copy");
            if (day >= 5)
                expected << name;
        }
        // A second copy of a day is newer than that day's first: of the two, only the first goes.
        writeFile(QDir(copies.folder()).filePath(QStringLiteral("БД Анкета 2026-01-05 (2).mdb")), "old copy");
        const QStringList others{QStringLiteral("БД Анкета 2025-12-31.mdb.txt"), QStringLiteral("Другая 2025-01-01.mdb"),
                                 QStringLiteral("БД Анкета 2025-13-45.mdb"), QStringLiteral("БД Анкета 2025-01-01.sqlite"),
                                 QStringLiteral("заметки.txt")};
        for (const QString &name : others)
            writeFile(QDir(copies.folder()).filePath(name), "not a copy");
        // What copies cut short left: yesterday's goes, the one of a copy under way stays.
        const QString stale = QStringLiteral(".БД Анкета 2026-01-20.mdb.0123abcd.part");
        const QString underWay = QStringLiteral(".БД Анкета 2026-02-10.mdb.4567cdef.part");
        for (const QString &name : {stale, underWay})
            writeFile(QDir(copies.folder()).filePath(name), "cut short");
        QFile staleFile(QDir(copies.folder()).filePath(stale));
        QVERIFY(staleFile.open(QIODevice::ReadWrite)
                && staleFile.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        staleFile.close();
        const QDate today = first.addDays(40);
        copies.makeDailyCopy(today);

        expected << QStringLiteral("БД Анкета 2026-01-05 (2).mdb")
                 << QStringLiteral("БД Анкета %1.mdb").arg(today.toString(Qt::ISODate)) << others << underWay;
        expected.sort();
        QCOMPARE(entries(copies.folder()), expected);
    }

    void aFolderThatCannotBeMadeFailsLeavingNothing()
    {
        TestDatabase db;
        const QString blocker = QDir(db.folder()).filePath(copiesFolder);
        writeFile(blocker, "a file where the folder should be");
        try {
            SafetyCopies(db.path()).makeDailyCopy(QDate(2026, 3, 2));
            QFAIL("a copy was reported made");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(copiesFolder), qPrintable(e.message()));
        }
        QCOMPARE(entries(db.folder()), sorted({copiesFolder, registerName}));
    }

    void aCopyTheDiskCannotTakeLeavesNothing()
    {
        TestDatabase db;
        db.insertDemo(200);
        // A file size limit stands in for a full disk: writes past it fail (the signal is ignored).
        const ToolRun backup = runProgram(QStringLiteral("/bin/bash"), db.folder(),
                                          {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 64; exec \"$0\" backup"),
                                           builtProgram(QStringLiteral("anketa-db"))});
        QCOMPARE(backup.exitCode, 1);
        QVERIFY2(backup.err.contains(QStringLiteral("Не удаётся записать «%1»").arg(copyOf(db, QDate::currentDate()))),
                 qPrintable(backup.err));
        QCOMPARE(entries(QDir(db.folder()).filePath(copiesFolder)), QStringList());
    }

    void aCopyIsWholeWhileAnotherConnectionWrites_data()
    {
        QTest::addColumn<QByteArray>("begin");
        QTest::addColumn<int>("expectedInCopy");  // of 5 committed, and 5 more the writer commits after a while
        // A writer that has changed rows but not committed: the copy is the committed state.
        QTest::newRow("uncommitted change") << QByteArray("BEGIN IMMEDIATE") << 5;
        // A writer with the file locked for its commit: the copy waits for it and takes the result.
        QTest::newRow("commit under way") << QByteArray("BEGIN EXCLUSIVE") << 10;
    }

    void aCopyIsWholeWhileAnotherConnectionWrites()
    {
        QFETCH(QByteArray, begin);
        QFETCH(int, expectedInCopy);
        TestDatabase db;
        db.insertDemo(5);
        std::promise<void> writing;
        int commitResult = -1;
        std::thread writer([&] {
            sqlite3 *other = nullptr;
            sqlite3_open(QFile::encodeName(db.path()).constData(), &other);
            sqlite3_exec(other, begin.constData(), nullptr, nullptr, nullptr);
            sqlite3_exec(other, "INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\") "
                                "SELECT \"ФамилияСТ\" FROM \"ИформацияОСтуденте\"", nullptr, nullptr, nullptr);
            writing.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            sqlite3_busy_timeout(other, 5000);
            commitResult = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        });
        writing.get_future().wait();
        const QString copy = SafetyCopies(db.path()).makeDailyCopy(QDate(2026, 3, 2));
        writer.join();
        QCOMPARE(commitResult, SQLITE_OK);
        QCOMPARE(db.rowCount(), 10);
        QCOMPARE(answer(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(studentsIn(copy), expectedInCopy);
    }

    void theStartCopiesOnceADayWithoutABoxAndTriesAgainAfterAFailure()
    {
        TestDatabase db;
        db.insertDemo(2);
        const QString todays = copyOf(db, QDate::currentDate());
        const QString blocker = QDir(db.folder()).filePath(copiesFolder);
        writeFile(blocker, "a file where the folder should be");

        StartupRun start = runStartupChild(db.folder());
        QCOMPARE(start.exitCode, 0);
        QCOMPARE(start.boxes, QStringList());  // no box
        QVERIFY2(start.err.contains(copiesFolder) && start.err.contains(QStringLiteral("при следующем запуске")),
                 qPrintable(start.err));

        QFile::remove(blocker);
        start = runStartupChild(db.folder());
        QCOMPARE(start.exitCode, 0);
        QCOMPARE(start.boxes, QStringList());
        QCOMPARE(studentsIn(todays), 2);

        db.insertDemo(1);
        QCOMPARE(runStartupChild(db.folder()).exitCode, 0);
        QCOMPARE(studentsIn(todays), 2);
        QCOMPARE(entries(QDir(db.folder()).filePath(copiesFolder)), QStringList{QFileInfo(todays).fileName()});
    }

    void backupOnDemandTakesTheNextNameOfTheDay()
    {
        TestDatabase db;
        db.insertDemo(2);
        const QString todays = copyOf(db, QDate::currentDate());
        ToolRun backup = runTool(db.folder(), {QStringLiteral("backup")});
        QCOMPARE(backup.exitCode, 0);
        QVERIFY2(backup.out.contains(todays), qPrintable(backup.out));
        backup = runTool(db.folder(), {QStringLiteral("backup"), registerName});
        QCOMPARE(backup.exitCode, 0);
        const QString second = QString(todays).replace(QStringLiteral(".mdb"), QStringLiteral(" (2).mdb"));
        QVERIFY2(backup.out.contains(QStringLiteral("уже есть")) && backup.out.contains(second), qPrintable(backup.out));
        QCOMPARE(studentsIn(second), 2);

        QCOMPARE(runTool(db.folder(), {QStringLiteral("backup"), registerName, QStringLiteral("elsewhere.mdb")}).exitCode, 0);
        QCOMPARE(studentsIn(QDir(db.folder()).filePath(QStringLiteral("elsewhere.mdb"))), 2);
        const ToolRun again = runTool(db.folder(), {QStringLiteral("backup"), registerName, QStringLiteral("elsewhere.mdb")});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(QStringLiteral("уже существует")), qPrintable(again.err));
        QCOMPARE(runTool(db.folder(), {QStringLiteral("backup"), QStringLiteral("missing.mdb")}).exitCode, 1);
        writeFile(QDir(db.folder()).filePath(QStringLiteral("notes.mdb")), QByteArray(8192, 'x'));
        const ToolRun notADatabase = runTool(db.folder(), {QStringLiteral("backup"), QStringLiteral("notes.mdb"), QStringLiteral("n.mdb")});
        QCOMPARE(notADatabase.exitCode, 1);
        QVERIFY2(notADatabase.err.contains(QStringLiteral("Не удаётся прочитать базу данных «notes.mdb»")), qPrintable(notADatabase.err));
        QVERIFY(!QFileInfo::exists(QDir(db.folder()).filePath(QStringLiteral("n.mdb"))));
        QCOMPARE(runTool(db.folder(), {QStringLiteral("restore")}).exitCode, 2);
    }

    void restoreKeepsTheCurrentFileAndItsPermissions()
    {
        TestDatabase db;
        db.insertDemo(2);
        const QString copy = QDir(db.folder()).filePath(QStringLiteral("copy.mdb"));
        copyDatabase(db.path(), copy);
        db.insertDemo(3);  // the deletion or mistake the copy undoes, here 3 more students
        QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);  // shared on purpose

        const ToolRun restore = runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")});
        QCOMPARE(restore.exitCode, 0);
        const QString kept = copyOf(db, QDate::currentDate());
        QVERIFY2(restore.out.contains(kept), qPrintable(restore.out));
        QCOMPARE(studentsIn(db.path()), 2);
        QCOMPARE(studentsIn(kept), 5);
        QCOMPARE(modeOf(db.path()), 0640);
        QCOMPARE(modeOf(kept), 0600);
        QCOMPARE(entries(db.folder()), sorted({QStringLiteral("copy.mdb"), copiesFolder, registerName}));

        // With no register there, the copy simply takes its place.
        QFile::remove(db.path());
        QCOMPARE(runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")}).exitCode, 0);
        QCOMPARE(studentsIn(db.path()), 2);
        QCOMPARE(modeOf(db.path()), 0600);
    }

    void restoreKeepsADamagedRegisterAsItIs()
    {
        TestDatabase db;
        db.insertDemo(2);
        copyDatabase(db.path(), QDir(db.folder()).filePath(QStringLiteral("copy.mdb")));
        const QByteArray damaged = QByteArray("SQLite format 3") + QByteArray(5000, '\x7f');
        writeFile(db.path(), damaged);
        QCOMPARE(runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")}).exitCode, 0);
        QCOMPARE(db.rowCount(), 2);
        QFile kept(copyOf(db, QDate::currentDate()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
    }

    void restoreRefusesWhileTheRegisterIsInUse_data()
    {
        QTest::addColumn<bool>("programOpen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("open in the program") << true << QStringLiteral("открыт в работающей программе");
        QTest::newRow("write transaction") << false << QStringLiteral("занят другой программой");
    }

    void restoreRefusesWhileTheRegisterIsInUse()
    {
        QFETCH(bool, programOpen);
        QFETCH(QString, expected);
        TestDatabase db;
        db.insertDemo(2);
        copyDatabase(db.path(), QDir(db.folder()).filePath(QStringLiteral("copy.mdb")));
        db.insertDemo(1);

        WorkingDirectory cwd(db.folder());
        Connection program(QStringLiteral("program"));
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        if (programOpen) {
            program.open(registerName);  // idle, as the program is between saves
        } else {
            writer.setDatabaseName(db.path());
            QVERIFY(writer.open());
            QVERIFY(QSqlQuery(writer).exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(QSqlQuery(writer).exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\"")));
        }
        const ToolRun restore = runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")});
        QCOMPARE(restore.exitCode, 1);
        QVERIFY2(restore.err.contains(expected), qPrintable(restore.err));
        QStringList after = entries(db.folder());
        after.removeOne(registerName + QStringLiteral("-journal"));  // the writer's
        QCOMPARE(after, sorted({QStringLiteral("copy.mdb"), registerName}));
        if (!programOpen) {
            QVERIFY(QSqlQuery(writer).exec(QStringLiteral("ROLLBACK")));
            writer.close();
        }
        writer = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
        program.close();
        QCOMPARE(db.rowCount(), 3);
        QCOMPARE(runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")}).exitCode, 0);
        QCOMPARE(db.rowCount(), 2);
    }

    void aProgramStartingDuringARestoreWaitsAndOpensTheRestoredFile()
    {
        TestDatabase db;
        db.insertDemo(1);
        TestDatabase restored;
        restored.insertDemo(2);
        std::optional<FileInUse> restoring = FileInUse::exclusive(db.path());
        QVERIFY(restoring);
        std::thread restore([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::rename(QFile::encodeName(restored.path()).constData(), QFile::encodeName(db.path()).constData());
            restoring->release();
        });
        WorkingDirectory cwd(db.folder());
        Connection program(QStringLiteral("program"));
        program.open(registerName);
        restore.join();
        QSqlQuery query(program.database());
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"ИформацияОСтуденте\"")) && query.next());
        QCOMPARE(query.value(0).toInt(), 2);
        query = QSqlQuery();
        // The program's mark is on the file it has open, so the next restore sees it.
        QVERIFY(!FileInUse::exclusive(db.path()));
    }

    void restoreRefusesWhatIsNotACopy_data()
    {
        QTest::addColumn<QString>("copyName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QStringLiteral("notes.mdb") << QStringLiteral("notes.mdb");
        QTest::newRow("other database") << QStringLiteral("other.mdb") << QStringLiteral("нет таблицы");
        QTest::newRow("the register itself") << registerName << QStringLiteral("это и есть файл базы данных");
    }

    void restoreRefusesWhatIsNotACopy()
    {
        QFETCH(QString, copyName);
        QFETCH(QString, expected);
        TestDatabase db;
        db.insertDemo(2);
        writeFile(QDir(db.folder()).filePath(QStringLiteral("notes.mdb")), QByteArray(8192, 'x'));
        answer(QDir(db.folder()).filePath(QStringLiteral("other.mdb")), QStringLiteral("CREATE TABLE t(x)"));
        const QStringList before = entries(db.folder());
        const ToolRun restore = runTool(db.folder(), {QStringLiteral("restore"), copyName});
        QCOMPARE(restore.exitCode, 1);
        QVERIFY2(restore.err.contains(expected), qPrintable(restore.err));
        QCOMPARE(entries(db.folder()), before);
        QCOMPARE(db.rowCount(), 2);
    }

    void whatTheProgramsCreateIsOwnerOnly_data()
    {
        QTest::addColumn<QStringList>("arguments");  // empty: a prepared report saved by the preview
        QTest::addColumn<QString>("made");
        QTest::newRow("create") << QStringList{QStringLiteral("create"), QStringLiteral("new.mdb")} << QStringLiteral("new.mdb");
        QTest::newRow("demo") << QStringList{QStringLiteral("demo"), QStringLiteral("demo.mdb"), QStringLiteral("3")}
                              << QStringLiteral("demo.mdb");
        QTest::newRow("backup") << QStringList{QStringLiteral("backup"), registerName, QStringLiteral("copy.mdb")}
                                << QStringLiteral("copy.mdb");
        QTest::newRow("print-pdf") << QStringList{QStringLiteral("print-pdf"), registerName, QStringLiteral("out.pdf")}
                                   << QStringLiteral("out.pdf");
        QTest::newRow("import-mdb") << QStringList{QStringLiteral("import-mdb"), QStringLiteral("jet.mdb"), QStringLiteral("imported.mdb"),
                                                   QStringLiteral("--table"), QStringLiteral("Table1")}
                                    << QStringLiteral("imported.mdb");
        QTest::newRow("prepared report") << QStringList{} << QStringLiteral("report.anr");
    }

    void whatTheProgramsCreateIsOwnerOnly()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, made);
        TestDatabase db;
        db.insertDemo(1);
        const QString path = QDir(db.folder()).filePath(made);
        if (arguments.value(0) == QLatin1String("import-mdb")) {
            REQUIRE_JET_FIXTURES();
            QVERIFY(QFile::copy(jetFile(QStringLiteral("V2000_test.mdb")), QDir(db.folder()).filePath(QStringLiteral("jet.mdb"))));
        }
        if (arguments.isEmpty()) {
            PreparedReportFile::save({}, path);
        } else {
            const ToolRun made = runTool(db.folder(), arguments);
            QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        }
        QCOMPARE(modeOf(path), 0600);

        // Made again over a file its owner has shared, it keeps the owner's permissions.
        if (arguments.isEmpty() || arguments[0] == QLatin1String("print-pdf")) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
            if (arguments.isEmpty())
                PreparedReportFile::save({}, path);
            else
                QCOMPARE(runTool(db.folder(), arguments).exitCode, 0);
            QCOMPARE(modeOf(path), 0640);
        }
        // A file written aside leaves nothing there when it fails, and the earlier file as it was.
        if (arguments.value(0) == QLatin1String("print-pdf")) {
            QFile pdf(path);
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            const QByteArray before = pdf.readAll();
            pdf.close();
            QCOMPARE(runTool(db.folder(), arguments + QStringList{QStringLiteral("999")}).exitCode, 1);
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            QCOMPARE(pdf.readAll(), before);
        }
        const QStringList left = entries(db.folder()).filter(QRegularExpression(QStringLiteral("^\\.")));
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
    }
};

TEST_GUILESS_MAIN(SafetyCopiesTest)
#include "test_safetycopies.moc"
