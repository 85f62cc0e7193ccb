// The files the programs write in a folder that another account may write too (the office's
// group shares it): that account's names are never followed, its files never become the clerk's
// output, and the clerk's data never lands in a file it can read.
#include "records/engines/Connection.h"
#include "records/UserFacingError.h"
#include "report/PreparedReport.h"
#include "report/PreparedReportFile.h"
#include "report/ReportPrinting.h"
#include "tests/Clerk.h"
#include "tests/OtherAccount.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QtTest>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString registerName = QStringLiteral("БД Анкета.mdb");
const QByteArray clerksOwn = "the clerk's own settings\n";

struct Status {
    bool exists = false;
    bool link = false;
    uid_t owner = 0;
    int mode = 0;
};

Status statusOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, S_ISLNK(status.st_mode), status.st_uid, int(status.st_mode & 07777)};
}

// A register in a folder anyone may write (it stands for the group's 2775), and a file of the
// clerk's own elsewhere, which the other account would like to reach.
struct SharedFolder {
    TestDatabase db;
    QString bait;

    // Some 50 students, doubled `growth` times.
    explicit SharedFolder(int growth = 0)
    {
        db.insertDemo(50);
        db.grow(growth);
        if (::chmod(QFile::encodeName(db.folder()).constData(), 0777) != 0)
            qFatal("cannot share %s", qPrintable(db.folder()));
        const QString home = QDir(db.folder()).filePath(QStringLiteral("home"));
        QDir().mkdir(home);
        bait = QDir(home).filePath(QStringLiteral(".bashrc"));
        writeFile(bait, clerksOwn);
        QFile::setPermissions(bait, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    QString path(const QString &name) const { return QDir(db.folder()).filePath(name); }
    void verifyBaitUntouched() const
    {
        QCOMPARE(contentOf(bait), clerksOwn);
        QCOMPARE(statusOf(bait).mode, 0644);
    }
};

}  // namespace

class SharedFolderTest : public QObject {
    Q_OBJECT

private slots:
    // The other account swaps the hidden file a command writes the moment it appears: for a link
    // to a file of the clerk's, or for a file of its own that it may read.
    void aSwappedTemporaryFileGetsNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("swap");
        const auto exportTo = [](const QString &name) {
            return QStringList{QStringLiteral("export"), registerName, name};
        };
        for (const QString &swap : {QStringLiteral("link"), QStringLiteral("file")}) {
            for (const QString &name : {QStringLiteral("list.csv"), QStringLiteral("list.xlsx"), QStringLiteral("list.ods")})
                QTest::addRow("export %s, %s", qPrintable(name), qPrintable(swap)) << exportTo(name) << name << swap;
            QTest::addRow("print-pdf, %s", qPrintable(swap))
                << QStringList{QStringLiteral("print-pdf"), registerName, QStringLiteral("out.pdf")} << QStringLiteral("out.pdf") << swap;
            QTest::addRow("print-list, %s", qPrintable(swap))
                << QStringList{QStringLiteral("print-list"), registerName, QStringLiteral("list.pdf")} << QStringLiteral("list.pdf") << swap;
            QTest::addRow("demo, %s", qPrintable(swap))
                << QStringList{QStringLiteral("demo"), QStringLiteral("new.mdb"), QStringLiteral("3000")} << QStringLiteral("new.mdb") << swap;
            QTest::addRow("copy, %s", qPrintable(swap))
                << QStringList{QStringLiteral("copy"), registerName, QStringLiteral("copy.mdb")} << QStringLiteral("copy.mdb") << swap;
        }
    }
    void aSwappedTemporaryFileGetsNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, made);
        QFETCH(QString, swap);
        REQUIRE_OTHER_ACCOUNT();
        SharedFolder folder(6);
        NameSwapper swapper(folder.db.folder(), u'.' + made + u'.', swap, folder.bait);
        const ToolRun run = runTool(folder.db.folder(), arguments);
        QVERIFY(swapper.swapped());
        folder.verifyBaitUntouched();
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("подменили")), qPrintable(run.err));
        QVERIFY2(!run.out.contains(QStringLiteral("Записан")), qPrintable(run.out));
        QVERIFY(!statusOf(folder.path(made)).exists);
        // What the other account put in the hidden file's place got none of the students.
        const QStringList theirs = QDir(folder.db.folder()).entryList({u'.' + made + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QString &name : theirs)
            QCOMPARE(contentOf(folder.path(name)), QByteArray());
    }

    // The same in the windows: the print dialog's "print to file" and a prepared report saved.
    void aSwappedTemporaryFileGetsNothingFromTheWindows_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("print to file") << QStringLiteral("print");
        QTest::newRow("prepared report") << QStringLiteral("report");
    }
    void aSwappedTemporaryFileGetsNothingFromTheWindows()
    {
        QFETCH(QString, writer);
        REQUIRE_OTHER_ACCOUNT();
        SharedFolder folder;
        const PreparedPage page{paperLayout(QSizeF(210, 297), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)),
                                {{QStringLiteral("Memo1"), QRectF(0, 0, 600, 20), QStringLiteral("Liberation Sans"), 10, true,
                                  QStringLiteral("Иванова Анна, ул. Садовая, д. 120")}}};
        const QList<PreparedPage> pages(3000, page);
        const QString made = writer == QLatin1String("print") ? QStringLiteral("out.pdf") : QStringLiteral("report.anr");
        NameSwapper swapper(folder.db.folder(), u'.' + made + u'.', QStringLiteral("link"), folder.bait);
        const QString message = errorOf([&] {
            if (writer == QLatin1String("print")) {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(folder.path(made));
                ReportPrinting::printPages(printer, pages, 0, QStringLiteral("Анкета студента"));
            } else {
                PreparedReportFile::save(pages, folder.path(made));
            }
        });
        QVERIFY(swapper.swapped());
        folder.verifyBaitUntouched();
        QVERIFY2(message.contains(QStringLiteral("подменили")), qPrintable(message));
        QVERIFY(!statusOf(folder.path(made)).exists);
    }

    // A restore whose hidden file the other account swaps leaves the register in place, as it was.
    void aSwappedRestoreKeepsTheRegister()
    {
        REQUIRE_OTHER_ACCOUNT();
        SharedFolder folder(6);
        QCOMPARE(runTool(folder.db.folder(), {QStringLiteral("backup"), registerName, QStringLiteral("copy.mdb")}).exitCode, 0);
        folder.db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" > 10"));
        const QByteArray before = contentOf(folder.db.path());
        NameSwapper swapper(folder.db.folder(), u'.' + registerName + u'.', QStringLiteral("file"), folder.bait);
        const ToolRun run = runTool(folder.db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")});
        QVERIFY(swapper.swapped());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("подменили")), qPrintable(run.err));
        QCOMPARE(statusOf(folder.db.path()).owner, ::geteuid());
        QVERIFY(contentOf(folder.db.path()) == before);
    }

    // The name itself is taken first by the other account: a file of its own that anyone may write,
    // or a link to a file of the clerk's. The clerk's file replaces it, the clerk's and private.
    void aNameTakenByAnotherAccountIsReplacedNotFollowed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("attack");
        for (const QString &attack : {QStringLiteral("its own file"), QStringLiteral("a link")}) {
            QTest::addRow("export csv, %s", qPrintable(attack))
                << QStringList{QStringLiteral("export"), registerName, QStringLiteral("list.csv")} << QStringLiteral("list.csv") << attack;
            QTest::addRow("export xlsx, %s", qPrintable(attack))
                << QStringList{QStringLiteral("export"), registerName, QStringLiteral("list.xlsx")} << QStringLiteral("list.xlsx") << attack;
            QTest::addRow("print-pdf, %s", qPrintable(attack))
                << QStringList{QStringLiteral("print-pdf"), registerName, QStringLiteral("out.pdf")} << QStringLiteral("out.pdf") << attack;
        }
    }
    void aNameTakenByAnotherAccountIsReplacedNotFollowed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, made);
        QFETCH(QString, attack);
        REQUIRE_OTHER_ACCOUNT();
        SharedFolder folder;
        const QString script = attack == QLatin1String("a link") ? QStringLiteral("ln -s \"$1\" \"$0\"")
                                                                : QStringLiteral("touch \"$0\" && chmod 666 \"$0\"");
        QCOMPARE(asOtherAccount(folder.db.folder(), QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, made, folder.bait}).exitCode, 0);
        const ToolRun run = runTool(folder.db.folder(), arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        folder.verifyBaitUntouched();
        const Status written = statusOf(folder.path(made));
        QVERIFY(written.exists && !written.link);
        QCOMPARE(written.owner, ::geteuid());
        QCOMPARE(written.mode, 0600);
    }

    // SQLite's own file beside the register, made first by the other account (or left wider than
    // the register): no save writes the register's pages into it, and the save says why.
    void aSideFileThatIsNotTheRegistersOwnTakesNothing_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("asOther");
        QTest::newRow("another account's, with a second name")
            << QStringLiteral("touch \"$0\" && chmod 666 \"$0\" && mkdir -m 700 loot && ln \"$0\" loot/pages")
            << QStringLiteral("принадлежит пользователю nobody") << true;
        QTest::newRow("a link") << QStringLiteral("mkdir -m 777 loot && touch loot/pages && chmod 666 loot/pages && ln -s loot/pages \"$0\"")
                                << QStringLiteral("символьная ссылка") << true;
        QTest::newRow("the owner's, with a second name") << QStringLiteral("touch \"$0\" && chmod 600 \"$0\" && mkdir loot && ln \"$0\" loot/pages")
                                                         << QStringLiteral("жёсткую ссылку") << false;
        QTest::newRow("the owner's, readable by all") << QStringLiteral("touch \"$0\" && chmod 644 \"$0\"")
                                                      << QStringLiteral("права 644, у базы данных 600") << false;
    }
    void aSideFileThatIsNotTheRegistersOwnTakesNothing()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        QFETCH(bool, asOther);
        if (asOther)
            REQUIRE_OTHER_ACCOUNT();
        SharedFolder folder;
        Clerk clerk(folder.db.path());
        const QString before = clerk.current();
        const QString journal = registerName + QStringLiteral("-journal");
        const QStringList arguments{QStringLiteral("-c"), setup, journal};
        const int made = asOther ? asOtherAccount(folder.db.folder(), QStringLiteral("/bin/sh"), arguments).exitCode
                                 : runProgram(QStringLiteral("/bin/sh"), folder.db.folder(), arguments).exitCode;
        QCOMPARE(made, 0);

        clerk.change(QStringLiteral("ФамилияСТ"), QStringLiteral("Изменённая"));
        const QString message = errorOf([&] { clerk.students.post(); });
        QVERIFY2(message.contains(folder.path(journal)) && message.contains(reason), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("ничего не записала")), qPrintable(message));
        QCOMPARE(QFileInfo(folder.path(QStringLiteral("loot/pages"))).exists() ? QFileInfo(folder.path(QStringLiteral("loot/pages"))).size()
                                                                                : QFileInfo(folder.path(journal)).size(),
                 0);
        Clerk other(folder.db.path());
        QCOMPARE(other.current(), before);

        // Removed, the save goes through.
        QVERIFY(QFile::remove(folder.path(journal)));
        clerk.students.post();
        QCOMPARE(Clerk(folder.db.path()).current(), QStringLiteral("Изменённая"));
    }

    // A register the program keeps with a write-ahead log, closed: a log put beside it before the next
    // open would be played back into what the clerk reads. Only the register's owner's log is.
    void aLogPlantedBeforeTheOpenPlaysNothingBack_data()
    {
        QTest::addColumn<bool>("asOther");
        QTest::addColumn<QString>("surname");
        QTest::newRow("another account's") << true << QStringLiteral("<refused>");
        QTest::newRow("the owner's own, after a crash") << false << QStringLiteral("Подложенная");
    }
    void aLogPlantedBeforeTheOpenPlaysNothingBack()
    {
        QFETCH(bool, asOther);
        QFETCH(QString, surname);
        if (asOther)
            REQUIRE_OTHER_ACCOUNT();
        SharedFolder folder;
        // A copy changed under a log that is never checkpointed, as a program killed mid-work leaves it.
        const QString logScript = QStringLiteral(
            "import shutil, sqlite3, sys\n"
            "db = sqlite3.connect(sys.argv[1])\n"
            "db.execute('PRAGMA journal_mode=WAL')\n"
            "db.commit()\n"
            "shutil.copy(sys.argv[1], sys.argv[2])\n"
            "copy = sqlite3.connect(sys.argv[2])\n"
            "copy.execute('PRAGMA wal_autocheckpoint=0')\n"
            "copy.execute(\"UPDATE \\\"ИформацияОСтуденте\\\" SET \\\"ФамилияСТ\\\" = 'Подложенная'\")\n"
            "copy.commit()\n"
            "shutil.copy(sys.argv[2] + '-wal', sys.argv[3])\n");
        const QString stage = folder.path(QStringLiteral("stage"));
        QVERIFY(QDir().mkdir(stage));
        const QString planted = QDir(stage).filePath(QStringLiteral("pages"));
        QCOMPARE(runProgram(QStringLiteral("/usr/bin/python3"), folder.db.folder(),
                            {QStringLiteral("-c"), logScript, folder.db.path(), QDir(stage).filePath(QStringLiteral("copy.mdb")), planted})
                     .exitCode,
                 0);
        QCOMPARE(contentOf(folder.db.path()).mid(18, 2), QByteArray("\x02\x02"));
        const QString log = registerName + QStringLiteral("-wal");
        QVERIFY(::chmod(QFile::encodeName(planted).constData(), asOther ? 0666 : 0600) == 0);
        const QStringList place{QStringLiteral("-c"), QStringLiteral("cp \"$1\" \"$0\""), log, planted};
        QCOMPARE(asOther ? asOtherAccount(folder.db.folder(), QStringLiteral("/bin/sh"), place).exitCode
                         : runProgram(QStringLiteral("/bin/sh"), folder.db.folder(), place).exitCode,
                 0);

        QString read;
        const QString message = errorOf([&] { read = Clerk(folder.db.path()).current(); });
        if (surname == QStringLiteral("<refused>"))
            QVERIFY2(message.contains(folder.path(log)) && message.contains(QStringLiteral("принадлежит пользователю nobody")),
                     qPrintable(message));
        else
            QCOMPARE(read, surname);
    }

    // A register its group shares on purpose: the journal a colleague's program made is theirs, and
    // the next save here takes it.
    void aSideFileOfTheRegistersGroupIsTaken()
    {
        REQUIRE_OTHER_ACCOUNT();
        SharedFolder folder;
        const QString journal = registerName + QStringLiteral("-journal");
        QCOMPARE(QProcess::execute(QStringLiteral("chgrp"), {QStringLiteral("nogroup"), folder.db.path()}), 0);
        QVERIFY(::chmod(QFile::encodeName(folder.db.path()).constData(), 0660) == 0);
        QCOMPARE(asOtherAccount(folder.db.folder(), QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("touch \"$0\" && chgrp nogroup \"$0\" && chmod 660 \"$0\""), journal})
                     .exitCode,
                 0);
        Clerk clerk(folder.db.path());
        clerk.change(QStringLiteral("ФамилияСТ"), QStringLiteral("Изменённая"));
        QCOMPARE(errorOf([&] { clerk.students.post(); }), QStringLiteral("<no error>"));
    }

    // What a command killed on its way left under its hidden name goes with the next one; the file
    // of a writer still at work stays.
    void leftoversOfAKilledWriterAreRemoved()
    {
        SharedFolder folder;
        const QString killed = folder.path(QStringLiteral(".list.csv.0123abcd.part"));
        const QString underWay = folder.path(QStringLiteral(".list.csv.4567cdef.part"));
        writeFile(killed, "cut short");
        writeFile(underWay, "being written");
        QFile held(underWay);
        QVERIFY(held.open(QIODevice::ReadOnly) && ::flock(held.handle(), LOCK_EX) == 0);
        const ToolRun run = runTool(folder.db.folder(), {QStringLiteral("export"), registerName, QStringLiteral("list.csv")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(killed));
        QVERIFY(QFileInfo::exists(underWay));
    }
};

TEST_MAIN(SharedFolderTest)
#include "test_sharedfolder.moc"
