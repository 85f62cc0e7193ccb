// Safety copies of the register (daily, on demand, put back) and the owner-only files the programs make.
#include "app/Startup.h"
#include "records/engines/Connection.h"
#include "records/copies/DailySafetyCopy.h"
#include "records/files/FileInUse.h"
#include "records/copies/SafetyCopies.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"
#include "report/PreparedReportFile.h"
#include "tests/JetFixtures.h"
#include "tests/OtherAccount.h"
#include "tests/ProgramFixture.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "ui/Unit1.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QtTest>

#include <sqlite3.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <future>
#include <thread>

namespace {

// The name under which TestDatabase keeps its file. Tests that change to the database's folder
// open the register by this bare name.
const QString registerName = QStringLiteral("БД Анкета.mdb");
const QString copiesFolder = QStringLiteral("Резервные копии");

// The answer of one statement on any database file, through a connection of its own.
QString answer(const QString &path, const QString &sql)
{
    // A name of its own for each call keeps the connection from replacing another one that is
    // still open.
    const QString name = QUuid::createUuid().toString();
    QString result;
    {
        // Both the database handle and the query live in this inner block, because removeDatabase
        // must find the connection no longer in use. SQLite makes a file that is not there, so the
        // same helper also builds small databases with CREATE TABLE.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery query(db);
        // Without a row the answer is the error's text, so a failure shows up in the comparison; a
        // statement that succeeds without a row gives whatever text an absent error has.
        result = query.exec(sql) && query.next() ? query.value(0).toString() : query.lastError().text();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// An error text does not convert to a number and gives 0, so a file that cannot be read counts as
// having no students.
int studentsIn(const QString &path)
{
    return answer(path, QStringLiteral("SELECT count(*) FROM \"ИформацияОСтуденте\"")).toInt();
}

// Names in code-point order, hidden ones (a temporary file left behind) and links leading nowhere too.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The entries but SQLite's own files beside an open register (its journal, or its log and shared memory).
QStringList entriesButSideFiles(const QString &folder)
{
    QStringList names = entries(folder);
    // Such files come and go while a connection is open, so tests that keep the program running
    // cannot expect a fixed list with them.
    names.removeIf([](const QString &name) {
        return name.endsWith(QLatin1String("-journal")) || name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"));
    });
    return names;
}

// Gives expected names the same order as entries(), so the two lists can be compared directly.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// Only builds the path and touches no file. The first copy of 2 March 2026 is "БД Анкета
// 2026-03-02.mdb", number 2 is "БД Анкета 2026-03-02 (2).mdb".
QString copyOf(const TestDatabase &db, QDate day, int number = 1)
{
    const QString count = number == 1 ? QString() : QStringLiteral(" (%1)").arg(number);
    return QDir(db.folder()).filePath(copiesFolder + QStringLiteral("/БД Анкета %1%2.mdb").arg(day.toString(Qt::ISODate), count));
}

// The copies' folder as the program makes it: the owner's alone.
QString ownersCopiesFolder(const TestDatabase &db)
{
    // The mode is set with chmod because mkdir leaves it to the umask, which would give 0755 here.
    // A folder that already exists makes mkdir fail and ends the run.
    const QString folder = QDir(db.folder()).filePath(copiesFolder);
    if (!QDir().mkdir(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        qFatal("cannot make %s", qPrintable(folder));
    return folder;
}

// A register that opens and lists its students, but that SQLite's check finds damaged: the header
// no longer lists the free pages that deleted students left.
void damage(TestDatabase &db)
{
    // Of the students only those with keys up to 20 stay, so a damaged register holds 20 of them,
    // even if the caller had inserted a few before. The 40 or more deleted ones leave free pages
    // behind.
    db.insertDemo(60);
    db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" > 20"));
    // The journal's pages would take the freed ones up again.
    db.exec(QStringLiteral("DELETE FROM \"ЖурналЗначения\""));
    // Bytes 32 to 39 of an SQLite file hold the number of the first free page and the count of
    // free pages. With both zeroed, the freed pages belong to nothing; queries do not notice this,
    // the integrity check does.
    QFile file(db.path());
    if (!file.open(QIODevice::ReadWrite) || !file.seek(32) || file.write(QByteArray(8, '\0')) != 8)
        qFatal("cannot damage %s", qPrintable(db.path()));
}

// Runs the shell's `script` as the other account in `folder`, with the copies' folder's name as $0.
void shellAsOtherAccount(const QString &folder, const QString &script)
{
    // The shell takes the first argument after the script as $0, so a script can write "$0" for
    // the folder and needs no quoting of its Cyrillic name and space. A failed script ends the
    // run, since the test could not be set up.
    const ToolRun run = asOtherAccount(folder, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, copiesFolder});
    if (run.exitCode != 0)
        qFatal("as %s: %s failed: %s", qPrintable(otherAccount), qPrintable(script), qPrintable(run.err));
}

// What the process writes to standard error meanwhile, through a file put in its place.
class StandardErrorCapture {
public:
    // The descriptor is duplicated before the body replaces it, so the real standard error can be
    // put back. The replacement holds for the whole process, threads included, and lasts as long
    // as this object.
    StandardErrorCapture() : m_saved(::dup(STDERR_FILENO))
    {
        if (!m_file.open() || ::dup2(m_file.handle(), STDERR_FILENO) < 0)
            qFatal("cannot capture standard error");
    }
    // The saved descriptor goes back first and is closed afterwards. m_file is destroyed only
    // after this body, when nothing writes to it any more.
    ~StandardErrorCapture()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    // Reads through a file opened anew. m_file's descriptor shares its position with standard
    // error, so reading through it would move the place where the next message is written.
    QString text() const
    {
        QFile file(m_file.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryFile m_file;
    int m_saved;
};

// Names made in a folder, as the kernel reports them (inotify).
class NewNames {
public:
    // The watch starts here, not in next(). Names made between the two are queued and found later,
    // so the object must be built before the work that makes them begins.
    explicit NewNames(const QString &folder) : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd < 0 || ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE) < 0)
            qFatal("cannot watch %s", qPrintable(folder));
    }
    ~NewNames() { ::close(m_fd); }

    // Waits for a name that starts with `prefix`, half a minute at most; empty when none came.
    QString next(const QString &prefix)
    {
        // The events are read in place, so the buffer has to be aligned for them. It must also
        // have room for at least one event with the longest file name, or the read would fail.
        alignas(inotify_event) char buffer[4096];
        pollfd ready{m_fd, POLLIN, 0};
        while (::poll(&ready, 1, 30000) > 0) {
            // The descriptor does not block; a read that brings nothing skips the inner loop and
            // goes back to waiting.
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            for (char *at = buffer; got > 0 && at < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                // An event is followed by its name, padded to event->len bytes, so the step
                // differs from event to event: with a length of 32 it is 16 + 32 = 48 bytes.
                // Moving on before the name is compared is fine, as event still points at the old
                // place.
                at += sizeof(inotify_event) + event->len;
                // The first match is returned and later events of the same read are dropped, so a
                // second call would not report them.
                if (const QString name = QFile::decodeName(event->name); name.startsWith(prefix))
                    return name;
            }
        }
        return {};
    }

private:
    int m_fd;
};

// The copies' folder as the program refuses it (`how`: another account's, a link to a folder of
// theirs, one the group may write), holding a sound copy of the register from yesterday.
void refuseCopiesFolder(TestDatabase &db, const QString &how)
{
    // For "link" the real folder is "theirs" and the copies' name becomes a link to it; in the
    // other cases the folder itself gets that name. Only "group" opens it with 0770.
    const QString folder = QDir(db.folder()).filePath(copiesFolder);
    const QString made = how == QLatin1String("link") ? QDir(db.folder()).filePath(QStringLiteral("theirs")) : folder;
    if (!QDir().mkdir(made) || ::chmod(QFile::encodeName(made).constData(), how == QLatin1String("group") ? 0770 : 0700) != 0)
        qFatal("cannot make %s", qPrintable(made));
    // The copy is taken from the register as it is now, so a test that wants it sound has to call
    // this before it damages the register.
    copyDatabase(db.path(), QDir(made).filePath(QFileInfo(copyOf(db, QDate::currentDate().addDays(-1))).fileName()));
    if (how == QLatin1String("link") && !QFile::link(made, folder))
        qFatal("cannot link %s", qPrintable(folder));
    const passwd *other = ::getpwnam(qPrintable(otherAccount));
    // An unknown account gives a null pointer, which is checked before its numbers are read.
    // Giving a folder away needs root's rights, hence REQUIRE_OTHER_ACCOUNT in the tests that use
    // this case.
    if (how == QLatin1String("theirs") && (!other || ::chown(QFile::encodeName(folder).constData(), other->pw_uid, other->pw_gid) != 0))
        qFatal("cannot give %s to %s", qPrintable(folder), qPrintable(otherAccount));
}

// lstat looks at the link itself, not at what it leads to, so a link that leads nowhere is
// recognised too. A path that does not exist gives false.
bool isLink(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

// The same rules are tried at three levels: SafetyCopies called directly with a day of the test's
// choosing, the built anketa-db run as its own process, and the program's start through
// ProgramFixture and Startup. What was written is then read back independently, through an SQLite
// connection of its own or byte by byte, and the folders are listed whole so that a leftover file
// shows.
class SafetyCopiesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other tests. The mask holds for this process, and the programs it
    // starts inherit it.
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
        // The day is an argument, so fixed dates serve here and the test does not depend on the
        // clock.
        const QDate monday(2026, 3, 2);
        QCOMPARE(copies.makeDailyCopy(monday), copyOf(db, monday));
        QCOMPARE(studentsIn(copyOf(db, monday)), 3);
        QCOMPARE(modeOf(copyOf(db, monday)), 0600);
        QCOMPARE(modeOf(QDir(db.folder()).filePath(copiesFolder)), 0700);

        db.insertDemo(1);
        // An empty path means that no copy was made because the day has one. The copy still shows
        // 3 students though the register has 4 by now; the next day's copy takes all 4.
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
        // 33 days run from 1 January to 2 February. With the second copy of 5 January and the one
        // made below there are 35, so 5 have to go: the first copies of 1 to 5 January. Days
        // counted from 5 on, that is from 6 January, stay: 28, and with the other two 30.
        for (int day = 0; day < 33; ++day) {
            const QString name = QStringLiteral("БД Анкета %1.mdb").arg(first.addDays(day).toString(Qt::ISODate));
            writeFile(QDir(copies.folder()).filePath(name), "old copy");
            if (day >= 5)
                expected << name;
        }
        // A second copy of a day is newer than that day's first: of the two, only the first goes.
        writeFile(QDir(copies.folder()).filePath(QStringLiteral("БД Анкета 2026-01-05 (2).mdb")), "old copy");
        // Names that only resemble a copy's: a further ending, another register, a date that does
        // not exist, another extension. Several carry dates older than all copies and would be the
        // first to go if they were taken for copies.
        const QStringList others{QStringLiteral("БД Анкета 2025-12-31.mdb.txt"), QStringLiteral("Другая 2025-01-01.mdb"),
                                 QStringLiteral("БД Анкета 2025-13-45.mdb"), QStringLiteral("БД Анкета 2025-01-01.sqlite"),
                                 QStringLiteral("заметки.txt")};
        for (const QString &name : others)
            writeFile(QDir(copies.folder()).filePath(name), "not a copy");
        // What copies cut short left goes, even today's; the file of a copy under way, which its
        // writer holds locked, stays.
        const QString stale = QStringLiteral(".БД Анкета 2026-01-20.mdb.0123abcd.part");
        const QString staleToday = QStringLiteral(".БД Анкета 2026-02-10.mdb.89abcdef.part");
        const QString underWay = QStringLiteral(".БД Анкета 2026-02-10.mdb.4567cdef.part");
        for (const QString &name : {stale, staleToday, underWay})
            writeFile(QDir(copies.folder()).filePath(name), "cut short");
        QFile underWayFile(QDir(copies.folder()).filePath(underWay));
        // The lock belongs to this opened file, not to the process, so the copying code meets it
        // although it runs in the same process. It lasts until underWayFile is closed at the end
        // of the test.
        QVERIFY(underWayFile.open(QIODevice::ReadOnly) && ::flock(underWayFile.handle(), LOCK_EX) == 0);
        // 40 days after 1 January is 10 February, the day that the two temporary files named above
        // carry.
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
        // A file under the folder's name makes it impossible to create the folder, and this works
        // for root as well, whom permissions would not stop.
        writeFile(blocker, "a file where the folder should be");
        try {
            SafetyCopies(db.path()).makeDailyCopy(QDate(2026, 3, 2));
            QFAIL("a copy was reported made");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(copiesFolder), qPrintable(e.message()));
        }
        // Only the blocking file and the register are there, so no temporary file was left beside
        // the register either.
        QCOMPARE(entries(db.folder()), sorted({copiesFolder, registerName}));
    }

    void aCopyTheDiskCannotTakeLeavesNothing()
    {
        TestDatabase db;
        // Makes the register larger than the limit set below, so that the copy has to hit it.
        db.insertDemo(200);
        // A file size limit stands in for a full disk: writes past it fail (the signal is ignored).
        const ToolRun backup = runProgram(QStringLiteral("/bin/bash"), db.folder(),
                                          {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 64; exec \"$0\" backup"),
                                           builtProgram(QStringLiteral("anketa-db"))});
        QCOMPARE(backup.exitCode, 1);
        // The message names the copy by its final name, although the writing went to a temporary
        // file.
        QVERIFY2(backup.err.contains(QStringLiteral("Не удаётся записать «%1»: диск заполнен").arg(copyOf(db, QDate::currentDate()))),
                 qPrintable(backup.err));
        QCOMPARE(entries(QDir(db.folder()).filePath(copiesFolder)), QStringList());
    }

    void aCopyIsWholeWhileAnotherConnectionWrites_data()
    {
        // The writer doubles the 5 students inside a transaction. BEGIN IMMEDIATE still lets
        // others read the committed 5; BEGIN EXCLUSIVE shuts readers out, so the copy can start
        // only after the commit and finds 10.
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
            // The writer uses SQLite's own interface in its thread, apart from the connections
            // that Qt keeps per thread.
            sqlite3 *other = nullptr;
            sqlite3_open(QFile::encodeName(db.path()).constData(), &other);
            sqlite3_exec(other, begin.constData(), nullptr, nullptr, nullptr);
            sqlite3_exec(other, "INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\") "
                                "SELECT \"ФамилияСТ\" FROM \"ИформацияОСтуденте\"", nullptr, nullptr, nullptr);
            // Releases the main thread only once the transaction is open and the rows are changed;
            // a copy begun earlier could finish before the writer had started.
            writing.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // The copy may still be reading when the commit comes. With a timeout COMMIT waits up
            // to 5 seconds instead of failing at once as busy.
            sqlite3_busy_timeout(other, 5000);
            commitResult = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        });
        writing.get_future().wait();
        const QString copy = SafetyCopies(db.path()).makeDailyCopy(QDate(2026, 3, 2));
        // The thread writes commitResult, so it is read only after the join.
        writer.join();
        QCOMPARE(commitResult, SQLITE_OK);
        QCOMPARE(db.rowCount(), 10);
        // A copy mixed from pages before and after the commit could still give a plausible count;
        // the integrity check looks at its structure too.
        QCOMPARE(answer(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(studentsIn(copy), expectedInCopy);
    }

    void theStartCopiesOnceADayWithoutABoxAndTriesAgainAfterAFailure()
    {
        // Set up before the program starts, so the message of its first attempt is caught.
        StandardErrorCapture err;
        QString blocker, todays;
        ProgramFixture program({}, [&](TestDatabase &db) {
            db.insertDemo(2);
            todays = copyOf(db, QDate::currentDate());
            blocker = QDir(db.folder()).filePath(copiesFolder);
            writeFile(blocker, "a file where the folder should be");
        });
        // The start does not wait for the copy, so the message is awaited. It must name the folder
        // and say that the next start tries again.
        QTRY_VERIFY2(err.text().contains(copiesFolder) && err.text().contains(QStringLiteral("при следующем запуске")),
                     qPrintable(err.text()));

        // Destroying and creating the instances stands for a second start of the program on the
        // same database, this time with the obstacle gone.
        Startup::destroyInstances();
        QFile::remove(blocker);
        Startup::createInstances();
        QTRY_VERIFY(QFileInfo::exists(todays));
        QCOMPARE(studentsIn(todays), 2);
        // Neither the failed copy nor the one that succeeded may put a box in front of the user.
        QCOMPARE(program.boxes.seen().size(), 0);

        // A further start on the same day, in a process of its own. One more student was added, so
        // a count of 2 shows that the day's copy was not made again.
        program.db.insertDemo(1);
        QCOMPARE(runStartupChild(program.db.folder()).exitCode, 0);
        QCOMPARE(studentsIn(todays), 2);
        QCOMPARE(entries(QDir(program.db.folder()).filePath(copiesFolder)), QStringList{QFileInfo(todays).fileName()});
    }

    // A copies' folder the program refuses stops the copies until its owner mends it. A clerk
    // started from the menu sees no standard error, so every start says so in a box as well. With
    // the register damaged, the box names no copy of that folder as sound.
    void aRefusedCopiesFolderIsToldOncePerStart_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("damaged");
        const QList<std::array<const char *, 3>> folders{
            {"another account's", "theirs", "принадлежит пользователю nobody"},
            {"a link", "link", "символьная ссылка"},
            {"writable by the group", "group", "открыта для записи другим"}};
        // Each of the three folders is tried with a sound and with a damaged register, six rows in
        // all.
        for (const bool damaged : {false, true}) {
            for (const auto &[row, how, reason] : folders)
                QTest::addRow("%s, %s register", row, damaged ? "damaged" : "sound")
                    << QString::fromUtf8(how) << QString::fromUtf8(reason) << damaged;
        }
    }

    void aRefusedCopiesFolderIsToldOncePerStart()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QFETCH(bool, damaged);
        if (how == QLatin1String("theirs"))
            REQUIRE_OTHER_ACCOUNT();
        StandardErrorCapture err;
        QString folder;
        QStringList before;
        ProgramFixture program({}, [&](TestDatabase &db) {
            db.insertDemo(2);
            // The order matters: the folder receives its copy while the register is still sound,
            // then the register is damaged, and the listing is taken last so that it holds
            // everything the set-up made.
            refuseCopiesFolder(db, how);
            if (damaged)
                damage(db);
            folder = QDir(db.folder()).filePath(copiesFolder);
            before = entries(folder);
        });
        QTRY_COMPARE(program.boxes.seen().size(), 1);
        const QString told = program.boxes.seen()[0].text;
        // A sound register is told that its copies are not made; for a damaged one the damage is
        // the news.
        const QString said = damaged ? QStringLiteral("повреждён") : QStringLiteral("не делаются");
        const QString unnamed = QStringLiteral("Исправную резервную копию назвать нельзя: папка резервных копий отвергнута");
        // Comparing with damaged makes the sentence about the unnamed copy required in one case
        // and forbidden in the other. No restore command may be offered in either, as it would
        // name a copy from the refused folder.
        QVERIFY2(told.contains(program.db.path()) && told.contains(said) && told.contains(unnamed) == damaged
                     && told.contains(QStringLiteral("«%1» ").arg(folder)) && told.contains(reason)
                     && !told.contains(QStringLiteral("anketa-db restore")),
                 qPrintable(told));
        if (!damaged)
            QTRY_VERIFY2(err.text().contains(reason), qPrintable(err.text()));
        // Gives a second box time to appear, so that the count below means one box per start and
        // not merely the first of several.
        QTest::qWait(300);
        QCOMPARE(program.boxes.seen().size(), 1);
        QCOMPARE(entries(folder), before);

        // The next start tells the same again, word for word; the first telling is not remembered.
        Startup::destroyInstances();
        Startup::createInstances();
        QTRY_COMPARE(program.boxes.seen().size(), 2);
        QCOMPARE(program.boxes.seen()[1].text, told);
    }

    // A start and at once the end: the end does not wait for the day's check or copy, nothing of
    // the copy is left, and the next start makes it.
    void quittingAbandonsTheCopyUnderWay_data()
    {
        QTest::addColumn<bool>("copying");
        QTest::newRow("checking the register") << false;
        QTest::newRow("copying") << true;
    }

    void quittingAbandonsTheCopyUnderWay()
    {
        QFETCH(bool, copying);
        TestDatabase db;
        db.insertDemo(50);
        // Each step doubles the students: 50 becomes 50 * 1024 = 51,200.
        db.grow(10);  // many steps of the copy
        const QString folder = ownersCopiesFolder(db);
        WorkingDirectory cwd(db.folder());
        Connection program(QStringLiteral("program"));
        program.open(registerName);
        // Another program in the middle of a save keeps the check or the copy waiting: from the
        // start, or from the moment the copy's file is made.
        sqlite3 *writer = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db.path()).constData(), &writer), SQLITE_OK);
        sqlite3_busy_timeout(writer, 5000);
        // Watched before the copy is started, so the making of its temporary file cannot be
        // missed.
        NewNames made(folder);
        // Locked before the start, the register cannot even be read, so the check is what waits.
        // In the other row the lock is taken below, after the temporary file has appeared.
        if (!copying)
            QCOMPARE(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        auto copy = DailySafetyCopy::start(program, QDate::currentDate(), [](const QString &) {});
        if (copying) {
            QVERIFY(!made.next(QStringLiteral(".БД Анкета")).isEmpty());
            QCOMPARE(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        // Lets the background work run into the lock, so that ending it really interrupts a wait.
        QTest::qWait(300);
        QElapsedTimer ending;
        ending.start();
        // Destroying the object ends the work. The writer still holds its lock here and lets go
        // only after the time is taken, so an end that waited for the register would exceed the
        // second.
        copy.reset();
        QVERIFY2(ending.elapsed() < 1000, qPrintable(QString::number(ending.elapsed())));
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        QCOMPARE(entries(folder), QStringList());

        // With the lock gone, the same day is started again and must give the full copy: the
        // abandoned attempt has not used up the day.
        copy = DailySafetyCopy::start(program, QDate::currentDate(), [](const QString &) {});
        QTRY_VERIFY(QFileInfo::exists(copyOf(db, QDate::currentDate())));
        copy.reset();
        QCOMPARE(studentsIn(copyOf(db, QDate::currentDate())), 50 << 10);
    }

    // Abandoned in the middle, the copy leaves neither itself nor its temporary file.
    void anAbandonedCopyLeavesNothing()
    {
        TestDatabase db;
        db.insertDemo(50);
        db.grow(7);
        Abandonment abandonment;
        // Abandoned before the copy begins, so the outcome does not hang on timing: the copy must
        // notice it and end with a DatabaseError.
        abandonment.abandon();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, SafetyCopies(db.path()).makeDailyCopy(QDate::currentDate(), &abandonment));
        QCOMPARE(entries(QDir(db.folder()).filePath(copiesFolder)), QStringList());
    }

    void backupOnDemandTakesTheNextNameOfTheDay()
    {
        TestDatabase db;
        db.insertDemo(2);
        const QString todays = copyOf(db, QDate::currentDate());
        // Without a name the tool takes the register of the folder it runs in, and names the copy
        // after today.
        ToolRun backup = runTool(db.folder(), {QStringLiteral("backup")});
        QCOMPARE(backup.exitCode, 0);
        QVERIFY2(backup.out.contains(todays), qPrintable(backup.out));
        backup = runTool(db.folder(), {QStringLiteral("backup"), registerName});
        QCOMPARE(backup.exitCode, 0);
        // The day's first name is taken, so the next number is used and the output says why.
        // Unlike the daily copy, a copy asked for is made each time.
        const QString second = QString(todays).replace(QStringLiteral(".mdb"), QStringLiteral(" (2).mdb"));
        QVERIFY2(backup.out.contains(QStringLiteral("уже есть")) && backup.out.contains(second), qPrintable(backup.out));
        QCOMPARE(studentsIn(second), 2);

        QCOMPARE(runTool(db.folder(), {QStringLiteral("backup"), registerName, QStringLiteral("elsewhere.mdb")}).exitCode, 0);
        QCOMPARE(studentsIn(QDir(db.folder()).filePath(QStringLiteral("elsewhere.mdb"))), 2);
        // A destination named by the user is not numbered: if it exists, the backup is refused.
        const ToolRun again = runTool(db.folder(), {QStringLiteral("backup"), registerName, QStringLiteral("elsewhere.mdb")});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(QStringLiteral("уже существует")), qPrintable(again.err));
        QCOMPARE(runTool(db.folder(), {QStringLiteral("backup"), QStringLiteral("missing.mdb")}).exitCode, 1);
        // A file that exists but is no database must fail with a message that names it, and leave
        // no destination file.
        writeFile(QDir(db.folder()).filePath(QStringLiteral("notes.mdb")), QByteArray(8192, 'x'));
        const ToolRun notADatabase = runTool(db.folder(), {QStringLiteral("backup"), QStringLiteral("notes.mdb"), QStringLiteral("n.mdb")});
        QCOMPARE(notADatabase.exitCode, 1);
        QVERIFY2(notADatabase.err.contains(QStringLiteral("Не удаётся прочитать базу данных «notes.mdb»")), qPrintable(notADatabase.err));
        QVERIFY(!QFileInfo::exists(QDir(db.folder()).filePath(QStringLiteral("n.mdb"))));
        // Leaving out the copy to restore is a mistake in the arguments, hence 2 and not 1.
        QCOMPARE(runTool(db.folder(), {QStringLiteral("restore")}).exitCode, 2);
    }

    // On demand as at the start, a damaged register stays out of the copies, whose 30 its copies
    // would fill; a copy it is asked to make elsewhere is made.
    void backupOnDemandKeepsADamagedRegisterOutOfTheCopies_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("the working folder's register") << QStringList{QStringLiteral("backup")};
        QTest::newRow("a register named") << QStringList{QStringLiteral("backup"), registerName};
    }

    void backupOnDemandKeepsADamagedRegisterOutOfTheCopies()
    {
        QFETCH(QStringList, arguments);
        TestDatabase db;
        db.insertDemo(2);
        const QString folder = ownersCopiesFolder(db);
        const QString sound = copyOf(db, QDate::currentDate().addDays(-1));
        // Taken before the damage, so yesterday's copy is a sound one that the refusal can name.
        copyDatabase(db.path(), sound);
        damage(db);
        const QStringList before = entries(folder);

        const ToolRun refused = runTool(db.folder(), arguments);
        QCOMPARE(refused.exitCode, 1);
        // The refusal has to help: it names the damage, the sound copy, and the command that still
        // copies the register to a place of the user's choice.
        QVERIFY2(refused.err.contains(QStringLiteral("повреждён")) && refused.err.contains(sound)
                     && refused.err.contains(QStringLiteral("anketa-db backup \"%1\" DEST").arg(registerName)),
                 qPrintable(refused.err));
        QVERIFY2(!refused.out.contains(QStringLiteral("записана")), qPrintable(refused.out));
        QCOMPARE(entries(folder), before);

        const QString elsewhere = QDir(db.folder()).filePath(QStringLiteral("elsewhere.mdb"));
        // A named destination takes no place among the kept copies, so the damaged register is
        // copied there, with the 20 students that damage() leaves.
        const ToolRun named = runTool(db.folder(), {QStringLiteral("backup"), registerName, elsewhere});
        QVERIFY2(named.exitCode == 0, qPrintable(named.err));
        QCOMPARE(studentsIn(elsewhere), 20);
        QCOMPARE(entries(folder), before);
    }

    void restoreKeepsTheCurrentFileAndItsPermissions()
    {
        TestDatabase db;
        db.insertDemo(2);
        const QString copy = QDir(db.folder()).filePath(QStringLiteral("copy.mdb"));
        // The copy holds 2 students and the register 5 from the next line on, so each count below
        // tells which of the two files it came from.
        copyDatabase(db.path(), copy);
        db.insertDemo(3);  // the deletion or mistake the copy undoes, here 3 more students
        QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);  // shared on purpose

        const ToolRun restore = runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")});
        QCOMPARE(restore.exitCode, 0);
        // The register being replaced is itself kept, under the day's next copy name, so a
        // mistaken restore can be undone.
        const QString kept = copyOf(db, QDate::currentDate());
        QVERIFY2(restore.out.contains(kept), qPrintable(restore.out));
        QCOMPARE(studentsIn(db.path()), 2);
        QCOMPARE(studentsIn(kept), 5);
        // The restored file takes over the permissions of the register it replaces, 0640, while
        // the kept one is the owner's alone like any copy.
        QCOMPARE(modeOf(db.path()), 0640);
        QCOMPARE(modeOf(kept), 0600);
        QCOMPARE(entries(db.folder()), sorted({QStringLiteral("copy.mdb"), copiesFolder, registerName}));

        // With no register there, the copy simply takes its place.
        QFile::remove(db.path());
        QCOMPARE(runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")}).exitCode, 0);
        QCOMPARE(studentsIn(db.path()), 2);
        // There was no earlier register to take permissions from, so the file is made for its
        // owner only.
        QCOMPARE(modeOf(db.path()), 0600);
    }

    // A register the program keeps with a write-ahead log: a copy holds what is still in the log and
    // opens without files beside it; a restore takes the log in before it replaces the register.
    void aRegisterWithAWriteAheadLogIsCopiedAndRestoredWhole()
    {
        TestDatabase db;
        db.insertDemo(2);
        const QString copy = QDir(db.folder()).filePath(QStringLiteral("copy.mdb"));
        copyDatabase(db.path(), copy);
        {
            // The working folder and the connection end with this block. The restore further down
            // needs that, since it refuses a register that a program has open.
            WorkingDirectory cwd(db.folder());
            Connection program(QStringLiteral("program"));
            program.open(registerName);
            program.useWriteAheadLogWhereSafe();
            QSqlQuery mode = executedQuery(program.database(), QStringLiteral("PRAGMA journal_mode"));
            QVERIFY(mode.next());
            QCOMPARE(mode.value(0).toString(), QStringLiteral("wal"));
            // Ends the query's read of the database before rows are deleted.
            mode.finish();
            executedQuery(program.database(), QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" = 1"));
            // Makes sure that the deletion is still in the log, or the backup would not be tested
            // on what it is meant for. The backup runs while the program has the register open.
            QVERIFY(QFileInfo(db.path() + QStringLiteral("-wal")).size() > 0);
            QCOMPARE(runTool(db.folder(), {QStringLiteral("backup"), registerName, QStringLiteral("elsewhere.mdb")}).exitCode, 0);
        }
        const QString elsewhere = QDir(db.folder()).filePath(QStringLiteral("elsewhere.mdb"));
        QFile copied(elsewhere);
        // The bytes at 18 and 19 of the header tell how the file is journalled; in a register
        // marked for the log they would be 2. A copy so marked would need files beside it when
        // opened.
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.read(20).mid(18, 2), QByteArray("\x01\x01"));  // the rollback journal's mark
        // 2 students less the one whose deletion was only in the log: the copy took the log into
        // account.
        QCOMPARE(studentsIn(elsewhere), 1);

        // The register is still marked for the log, as the program left it.
        const ToolRun restore = runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")});
        QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));
        QCOMPARE(studentsIn(db.path()), 2);
        // The register put aside shows 1 student as well, so its log was taken in before it was
        // replaced.
        QCOMPARE(studentsIn(copyOf(db, QDate::currentDate())), 1);
        QCOMPARE(entries(db.folder()), sorted({QStringLiteral("copy.mdb"), QStringLiteral("elsewhere.mdb"), copiesFolder, registerName}));
    }

    void restoreKeepsADamagedRegisterAsItIs()
    {
        TestDatabase db;
        db.insertDemo(2);
        copyDatabase(db.path(), QDir(db.folder()).filePath(QStringLiteral("copy.mdb")));
        // Begins like an SQLite file but holds nothing SQLite can read. Such a register cannot be
        // copied through SQLite, so it has to be kept byte for byte, as the last comparison
        // demands.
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
        // The first row has a connection that is merely open, the second a write under way; each
        // gives its own message.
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
            // No transaction is open, so SQLite's locks alone would not stop a restore; the
            // refusal has to come from the mark that an open Connection sets.
            program.open(registerName);  // idle, as the program is between saves
        } else {
            writer.setDatabaseName(db.path());
            QVERIFY(writer.open());
            QVERIFY(QSqlQuery(writer).exec(QStringLiteral("BEGIN IMMEDIATE")));
            // Deleted but not committed: a restore that went ahead now would meet a register in
            // the middle of a change.
            QVERIFY(QSqlQuery(writer).exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\"")));
        }
        const ToolRun restore = runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")});
        QCOMPARE(restore.exitCode, 1);
        QVERIFY2(restore.err.contains(expected), qPrintable(restore.err));
        // The refusal comes before anything is made, so there is not even a folder for copies.
        QCOMPARE(entriesButSideFiles(db.folder()), sorted({QStringLiteral("copy.mdb"), registerName}));
        if (!programOpen) {
            QVERIFY(QSqlQuery(writer).exec(QStringLiteral("ROLLBACK")));
            writer.close();
        }
        // The handle has to be emptied before the connection is removed, as removeDatabase expects
        // no one to use it any more.
        writer = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
        program.close();
        // All 3 students are there: neither the refused restore nor the rolled-back deletion
        // changed the register. With both users gone, the same command then succeeds.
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
        // The test plays the restore itself: it holds the exclusive mark while the program starts.
        std::optional<FileInUse> restoring = FileInUse::exclusive(db.path());
        QVERIFY(restoring);
        std::thread restore([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // The new file takes the name while the mark is still held, and only then is the mark
            // released, as whoever waits for it must find the restored file.
            std::rename(QFile::encodeName(restored.path()).constData(), QFile::encodeName(db.path()).constData());
            restoring->release();
        });
        WorkingDirectory cwd(db.folder());
        Connection program(QStringLiteral("program"));
        // Blocks until the thread releases the mark. The file it waited on no longer has the
        // register's name, so it must open the one that has; 2 students instead of 1 show that it
        // did.
        program.open(registerName);
        restore.join();
        QSqlQuery query(program.database());
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM \"ИформацияОСтуденте\"")) && query.next());
        QCOMPARE(query.value(0).toInt(), 2);
        query = QSqlQuery();
        // The program's mark is on the file it has open, so the next restore sees it.
        QVERIFY(!FileInUse::exclusive(db.path()));
    }

    // Each row names a file and a part of the message, which has to say what is wrong with it: no
    // table, missing fields, damage, or the register itself.
    void restoreRefusesWhatIsNotACopy_data()
    {
        QTest::addColumn<QString>("copyName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QStringLiteral("notes.mdb") << QStringLiteral("notes.mdb");
        QTest::newRow("other database") << QStringLiteral("other.mdb") << QStringLiteral("нет таблицы");
        QTest::newRow("the table with one column") << QStringLiteral("one column.mdb") << QStringLiteral("нет полей Код, ФамилияСТ");
        QTest::newRow("the table without a field") << QStringLiteral("lacking.mdb") << QStringLiteral("нет полей Оплачено");
        QTest::newRow("the register itself") << registerName << QStringLiteral("это и есть файл базы данных");
        QTest::newRow("damaged") << QStringLiteral("damaged.mdb") << QStringLiteral("копией базы данных: файл повреждён (");
    }

    void restoreRefusesWhatIsNotACopy()
    {
        QFETCH(QString, copyName);
        QFETCH(QString, expected);
        TestDatabase db;
        db.insertDemo(2);
        writeFile(QDir(db.folder()).filePath(QStringLiteral("notes.mdb")), QByteArray(8192, 'x'));
        // Opening a path that does not exist creates the database, so these calls make the
        // unsuitable files.
        answer(QDir(db.folder()).filePath(QStringLiteral("other.mdb")), QStringLiteral("CREATE TABLE t(x)"));
        answer(QDir(db.folder()).filePath(QStringLiteral("one column.mdb")), QStringLiteral("CREATE TABLE \"ИформацияОСтуденте\"(x)"));
        const QString lastField = QStringLiteral(",\n  \"Оплачено\" VARCHAR(50)");
        // If the statement no longer ended in this field, remove() would change nothing and the
        // file would be a proper copy.
        QVERIFY(Schema::createTableStatement().contains(lastField));
        answer(QDir(db.folder()).filePath(QStringLiteral("lacking.mdb")), QString(Schema::createTableStatement()).remove(lastField));
        TestDatabase broken;
        damage(broken);
        // This one opens and lists its students; only the integrity check tells it from a sound
        // copy.
        QVERIFY(QFile::copy(broken.path(), QDir(db.folder()).filePath(QStringLiteral("damaged.mdb"))));
        const QStringList before = entries(db.folder());
        const ToolRun restore = runTool(db.folder(), {QStringLiteral("restore"), copyName});
        QCOMPARE(restore.exitCode, 1);
        QVERIFY2(restore.err.contains(expected), qPrintable(restore.err));
        QVERIFY2(restore.err.trimmed().count(u'\n') == 0, qPrintable(restore.err));  // SQLite's report shortened
        // Nothing was added, not even a kept register: the copy is examined before the current
        // file is touched.
        QCOMPARE(entries(db.folder()), before);
        QCOMPARE(db.rowCount(), 2);
    }

    void whatTheProgramsCreateIsOwnerOnly_data()
    {
        // Nearly every row is a command of the tool, with the file it makes; an empty list stands
        // for a report saved directly by PreparedReportFile.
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
        // Only this row needs a real Jet file, so the others run without the fixtures.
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
            // The file is now 0640. Writing it again must keep that: narrowing applies to files
            // newly made.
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
            // 999 is added as the record's key. There is no such record, so the command fails, and
            // the PDF has to stay byte for byte the same.
            QCOMPARE(runTool(db.folder(), arguments + QStringList{QStringLiteral("999")}).exitCode, 1);
            QVERIFY(pdf.open(QIODevice::ReadOnly));
            QCOMPARE(pdf.readAll(), before);
        }
        // Temporary files have names that begin with a dot, so one left behind shows here.
        const QStringList left = entries(db.folder()).filter(QRegularExpression(QStringLiteral("^\\.")));
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
    }

    // A member of the register's group (the folder is shared, 2775) prepares the copies' folder so
    // that the next copies land in files of their own choosing.
    void theCopiesFolderIsUsedOnlyWhenItIsTheOwnersAlone_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QString>("reason");
        QTest::newRow("made by another account") << QStringLiteral("theirs") << QStringLiteral("принадлежит пользователю nobody");
        QTest::newRow("a link to another account's folder") << QStringLiteral("link") << QStringLiteral("символьная ссылка");
        QTest::newRow("writable by the group") << QStringLiteral("group") << QStringLiteral("открыта для записи другим");
    }

    void theCopiesFolderIsUsedOnlyWhenItIsTheOwnersAlone()
    {
        QFETCH(QString, attack);
        QFETCH(QString, reason);
        REQUIRE_OTHER_ACCOUNT();
        TestDatabase db;
        db.insertDemo(2);
        copyDatabase(db.path(), QDir(db.folder()).filePath(QStringLiteral("copy.mdb")));
        QVERIFY(::chmod(QFile::encodeName(db.folder()).constData(), 0777) == 0);  // stands for the group's 2775
        const QString folder = QDir(db.folder()).filePath(copiesFolder);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Links that lead nowhere yet, at the next copies' names, into files the other account may read.
        const QString plantLinks = QStringLiteral("mkdir -m 777 loot && for n in '' ' (2)' ' (3)'; do "
                                                  "ln -s \"$PWD/loot/copy$n\" \"$0/БД Анкета %1$n.mdb\"; done")
                                       .arg(today);
        if (attack == QLatin1String("theirs")) {
            // The folder is made and filled by the other account and belongs to it, although its
            // mode lets no one else write.
            shellAsOtherAccount(db.folder(), QStringLiteral("mkdir -m 755 \"$0\" && ") + plantLinks + QStringLiteral(" && chmod 755 \"$0\""));
        } else if (attack == QLatin1String("link")) {
            // The name of the copies' folder is itself a link here, leading to a folder of the
            // other account.
            shellAsOtherAccount(db.folder(), QStringLiteral("mkdir -m 777 theirs && ln -s theirs \"$0\" && ") + plantLinks);
        } else {
            // The folder belongs to the right account and only its mode is too open. The links are
            // planted by the test itself, and "loot" has to be made here because no script runs.
            QVERIFY(QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0770) == 0);
            QVERIFY(QDir(db.folder()).mkdir(QStringLiteral("loot")));
            for (const QString &n : {QString(), QStringLiteral(" (2)"), QStringLiteral(" (3)")})
                QVERIFY(QFile::link(QDir(db.folder()).filePath(QStringLiteral("loot/copy") + n),
                                    QDir(folder).filePath(QStringLiteral("БД Анкета %1%2.mdb").arg(today, n))));
        }
        const QString loot = QDir(db.folder()).filePath(QStringLiteral("loot"));

        const ToolRun backup = runTool(db.folder(), {QStringLiteral("backup")});
        // The run fails as a whole and the message names the folder and the reason, so its owner
        // knows what to mend.
        QCOMPARE(backup.exitCode, 1);
        QVERIFY2(backup.err.contains(folder) && backup.err.contains(reason), qPrintable(backup.err));
        QVERIFY2(!backup.out.contains(QStringLiteral("записана")), qPrintable(backup.out));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, SafetyCopies(db.path()).makeDailyCopy(QDate::currentDate()));
        // The links lead into "loot", so a copy written through one of them would appear there.
        QCOMPARE(entries(loot), QStringList());
        // A restore first keeps the current register among the copies, so it has to be refused
        // along with them, though its source file is sound.
        QCOMPARE(runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")}).exitCode, 1);
        QCOMPARE(entries(loot), QStringList());
    }

    // In the owner's own folder, a link that leads nowhere takes its name as a file does.
    void linksAtTheNextCopyNamesAreNeverFollowed()
    {
        TestDatabase db;
        db.insertDemo(2);
        const QString folder = ownersCopiesFolder(db);
        const QDate today = QDate::currentDate();
        const QString elsewhere = QDir(db.folder()).filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        // The links take the first two names of the day and lead to files that do not exist;
        // writing through one would create its target in "elsewhere".
        for (int number : {1, 2})
            QVERIFY(QFile::link(QDir(elsewhere).filePath(QString::number(number)), copyOf(db, today, number)));

        QCOMPARE(SafetyCopies(db.path()).makeDailyCopy(today), QString());  // the day's name is taken
        // On demand the next free name is sought, and it is the third, as both links count as
        // taken.
        const ToolRun backup = runTool(db.folder(), {QStringLiteral("backup")});
        QCOMPARE(backup.exitCode, 0);
        QVERIFY2(backup.out.contains(copyOf(db, today, 3)), qPrintable(backup.out));
        QCOMPARE(studentsIn(copyOf(db, today, 3)), 2);
        // The links were neither replaced nor removed.
        QVERIFY(isLink(copyOf(db, today)) && isLink(copyOf(db, today, 2)));
        QCOMPARE(entries(elsewhere), QStringList());

        // A named copy's place that is a link is taken too.
        QVERIFY(QFile::link(QDir(elsewhere).filePath(QStringLiteral("usb")), QDir(db.folder()).filePath(QStringLiteral("usb.mdb"))));
        const ToolRun named = runTool(db.folder(), {QStringLiteral("backup"), registerName, QStringLiteral("usb.mdb")});
        QCOMPARE(named.exitCode, 1);
        QVERIFY2(named.err.contains(QStringLiteral("уже существует")), qPrintable(named.err));
        QCOMPARE(entries(elsewhere), QStringList());
        // The two links and the one copy; the refused named copy added nothing here.
        QCOMPARE(entries(folder).size(), 3);
    }

    // While a copy is written, whoever may write in its folder swaps its temporary file for a link
    // to a file of their own.
    void aSwappedTemporaryFileGetsNothingAndIsNotReported()
    {
        TestDatabase db;
        db.insertDemo(50);
        db.grow(10);  // 51,200 students: the copy takes long enough for the swap
        const QString bait = QDir(db.folder()).filePath(QStringLiteral("bait"));
        // Watching begins before the thread and the tool start, so the temporary file's name is
        // queued even if the thread is slow.
        NewNames made(db.folder());
        std::atomic_bool swapped = false;
        std::thread swapper([&] {
            const QString name = made.next(QStringLiteral(".copy.mdb."));
            const QString temporary = QDir(db.folder()).filePath(name);
            // Each step runs only if the one before it succeeded: a name was reported, the
            // temporary file was moved away, the link was put in its place. The bait does not
            // exist, so it appears only if someone writes through the link.
            swapped = !name.isEmpty()
                && std::rename(QFile::encodeName(temporary).constData(),
                               QFile::encodeName(QDir(db.folder()).filePath(QStringLiteral("stolen"))).constData()) == 0
                && QFile::link(bait, temporary);
        });
        const ToolRun backup = runTool(db.folder(), {QStringLiteral("backup"), registerName, QStringLiteral("copy.mdb")});
        // next() gives up after waiting in vain, so this join returns even if no temporary file
        // was made; swapped is final from here on.
        swapper.join();
        // Without a swap the checks below would pass and prove nothing.
        QVERIFY(swapped);
        QVERIFY2(!QFileInfo::exists(bait), "the register was written into the other account's file");
        QCOMPARE(backup.exitCode, 1);
        QVERIFY2(backup.err.contains(QStringLiteral("подменили")), qPrintable(backup.err));
        QVERIFY(!QFileInfo::exists(QDir(db.folder()).filePath(QStringLiteral("copy.mdb"))));
        // A link leading nowhere does not exist for QFileInfo, so the line above would miss a link
        // that had been renamed to the copy's name.
        QVERIFY(!isLink(QDir(db.folder()).filePath(QStringLiteral("copy.mdb"))));
    }

    // Copies dated after today (the clock once ran ahead) fill the kept 30.
    void theCopyJustMadeStaysThoughLaterCopiesFillTheFolder()
    {
        TestDatabase db;
        db.insertDemo(2);
        const QString folder = ownersCopiesFolder(db);
        const QDate today = QDate::currentDate();
        QStringList expected;
        // Fills the folder with as many copies as are kept, dated from tomorrow on. Today's makes
        // one too many and is the oldest by date, yet it has to stay; so tomorrow's goes, and the
        // expected names start at the second day.
        for (int day = 1; day <= SafetyCopies::kept; ++day) {
            writeFile(copyOf(db, today.addDays(day)), "a copy made while the clock ran ahead");
            if (day > 1)
                expected << QFileInfo(copyOf(db, today.addDays(day))).fileName();
        }
        const ToolRun backup = runTool(db.folder(), {QStringLiteral("backup")});
        QCOMPARE(backup.exitCode, 0);
        QVERIFY2(backup.out.contains(copyOf(db, today)), qPrintable(backup.out));
        QCOMPARE(studentsIn(copyOf(db, today)), 2);
        expected << QFileInfo(copyOf(db, today)).fileName();
        QCOMPARE(entries(folder), sorted(expected));
    }

    // After a crash the register may have a journal beside it: a hot one, which SQLite rolls back,
    // or one with a zeroed header, which SQLite ignores.
    void restoreTakesARegisterWithAJournalSQLiteDealsWith_data()
    {
        // Both rows have 5 students in the committed register and 2 in the copy, so the checks at
        // the end are the same.
        QTest::addColumn<bool>("hot");
        QTest::newRow("zeroed header") << false;
        QTest::newRow("hot journal") << true;
    }

    void restoreTakesARegisterWithAJournalSQLiteDealsWith()
    {
        QFETCH(bool, hot);
        TestDatabase db;
        db.insertDemo(2);
        const QString copy = QDir(db.folder()).filePath(QStringLiteral("copy.mdb"));
        copyDatabase(db.path(), copy);
        db.insertDemo(3);
        const QString journal = db.path() + QStringLiteral("-journal");
        if (hot) {
            // The files as a crash in the middle of a save leaves them: the save's pages already
            // written over the register, its journal holding what they were.
            TestDatabase writing;
            // A database of its own, so that the open transaction is not on the register being
            // restored.
            writing.insertDemo(5);
            sqlite3 *writer = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(writing.path()).constData(), &writer), SQLITE_OK);
            // With a cache of one page, SQLite has to write changed pages to the file before the
            // commit to make room for the 60,000 bytes. The file is then half changed, and only
            // the journal knows the old pages.
            QCOMPARE(sqlite3_exec(writer, "PRAGMA cache_size=1; BEGIN; DELETE FROM \"ИформацияОСтуденте\"; "
                                          "INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\") VALUES (randomblob(60000))",
                                  nullptr, nullptr, nullptr), SQLITE_OK);
            QVERIFY(QFile::remove(db.path()));
            // Copied while the transaction is open, which is the state a crash would leave. The
            // rollback that follows tidies up only the other database.
            QVERIFY(QFile::copy(writing.path(), db.path()) && QFile::copy(writing.path() + QStringLiteral("-journal"), journal));
            sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(writer);
        } else {
            // A zeroed header means there is nothing to roll back, so the register counts as it
            // stands.
            writeFile(journal, QByteArray(4096, '\0'));
            QVERIFY(QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner));  // as SQLite makes it
        }
        const ToolRun restore = runTool(db.folder(), {QStringLiteral("restore"), QStringLiteral("copy.mdb")});
        QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));
        QCOMPARE(studentsIn(db.path()), 2);
        const QString kept = copyOf(db, QDate::currentDate());
        QCOMPARE(answer(kept, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // 5 students in the register that was put aside: the interrupted save was rolled back
        // before the file was kept, not lost along with its journal.
        QCOMPARE(studentsIn(kept), 5);
    }

    // As another account: the owner's register, read-only (0444), open in the owner's program.
    void restoreRefusesAReadOnlyRegisterInUse()
    {
        REQUIRE_OTHER_ACCOUNT();
        TestDatabase db;
        db.insertDemo(2);
        copyDatabase(db.path(), QDir(db.folder()).filePath(QStringLiteral("copy.mdb")));
        db.insertDemo(1);
        // The whole folder goes to the other account, which so becomes the owner that runs the
        // restore and may replace files in it.
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), otherAccount, db.folder()}), 0);
        // A program in a folder closed to that account could not be started, and the failure would
        // look like a refused restore; the test is skipped instead.
        if (asOtherAccount(db.folder(), QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("test -x \"$0\""),
                                                                    builtProgram(QStringLiteral("anketa-db"))}).exitCode != 0)
            SKIP_WITHOUT_FIXTURE("the other account may not run the built anketa-db (a build in a private folder)");
        QVERIFY(QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QStringList restore{QStringLiteral("restore"), QStringLiteral("copy.mdb")};
        {
            // The program's connection ends with this block, so the restore after it finds the
            // register free.
            WorkingDirectory cwd(db.folder());
            Connection program(QStringLiteral("program"));
            program.open(registerName);
            const ToolRun refused = asOtherAccount(db.folder(), builtProgram(QStringLiteral("anketa-db")), restore);
            QCOMPARE(refused.exitCode, 1);
            QVERIFY2(refused.err.contains(QStringLiteral("открыт в работающей программе")), qPrintable(refused.err));
            // The refused restore has not replaced the register, which still has the 3 students.
            QCOMPARE(db.rowCount(), 3);
        }
        const ToolRun restored = asOtherAccount(db.folder(), builtProgram(QStringLiteral("anketa-db")), restore);
        QVERIFY2(restored.exitCode == 0, qPrintable(restored.err));
        QCOMPARE(db.rowCount(), 2);
        // The restored file is read-only like the one it replaced. Replacing takes the right to
        // write in the folder, not in the file.
        QCOMPARE(modeOf(db.path()), 0444);
    }

    void aDamagedRegisterIsToldOnceAndNotCopied()
    {
        QString soundCopy;
        QStringList copiesBefore;
        ProgramFixture program({}, [&](TestDatabase &db) {
            db.insertDemo(2);
            const QDate today = QDate::currentDate();
            ownersCopiesFolder(db);
            // Two days old and sound, while the newer copy made below is damaged. The message must
            // skip the newer one and offer this one, so copies are examined and not just taken by
            // date.
            soundCopy = copyOf(db, today.addDays(-2));
            copyDatabase(db.path(), soundCopy);
            damage(db);
            // The newer copy was made of the file already damaged.
            QVERIFY(QFile::copy(db.path(), copyOf(db, today.addDays(-1))));
            copiesBefore = entries(QDir(db.folder()).filePath(copiesFolder));
        });
        QTRY_COMPARE(program.boxes.seen().size(), 1);
        const QString told = program.boxes.seen()[0].text;
        // The box also passes on SQLite's own finding: the freed pages, which the header no longer
        // lists, are reported as never used.
        QVERIFY2(told.contains(QStringLiteral("повреждён")) && told.contains(QStringLiteral("never used"))
                     && told.contains(QStringLiteral("anketa-db restore \"%1\"").arg(soundCopy)),
                 qPrintable(told));
        QTest::qWait(300);
        QCOMPARE(program.boxes.seen().size(), 1);
        // A damaged register must not take a place among the copies, so the folder is as the
        // set-up left it.
        QCOMPARE(entries(QDir(program.db.folder()).filePath(copiesFolder)), copiesBefore);
    }

    void theDayIsNotCopiedWhenTheTableFailsToOpen()
    {
        ProgramFixture program({}, [](TestDatabase &db) {
            db.insertDemo(2);
            // The file stays a sound database, but the table that the program opens is gone under
            // its name.
            db.exec(QStringLiteral("ALTER TABLE \"ИформацияОСтуденте\" RENAME TO \"Другая\""));
        });
        QTRY_COMPARE(program.boxes.seen().size(), 1);  // the table's failure
        QTest::qWait(1000);  // a copy under way would have made its folder by now
        QCOMPARE(entriesButSideFiles(program.db.folder()), QStringList{registerName});
    }

    // Links at the names the import would keep the original under (the next seconds' stamps).
    void importKeepsTheOriginalWhereNoLinkLeads()
    {
        REQUIRE_JET_FIXTURES();
        QTemporaryDir dir;
        const QString original = QDir(dir.path()).filePath(registerName);
        QVERIFY(QFile::copy(jetFile(QStringLiteral("V2000_test.mdb")), original));
        const QString loot = QDir(dir.path()).filePath(QStringLiteral("loot"));
        QVERIFY(QDir().mkdir(loot));
        const QDateTime now = QDateTime::currentDateTime();
        // The import runs in another process a moment later, so links are laid for twenty seconds
        // ahead to cover whichever stamp it takes.
        for (int second = 0; second < 20; ++second) {
            const QString stamp = now.addSecs(second).toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
            QVERIFY(QFile::link(QDir(loot).filePath(QString::number(second)),
                                QDir(dir.path()).filePath(QStringLiteral("БД Анкета (до импорта %1).mdb").arg(stamp))));
        }
        const ToolRun import = runTool(dir.path(), {QStringLiteral("import-mdb"), registerName, QStringLiteral("--table"), QStringLiteral("Table1")});
        QVERIFY2(import.exitCode == 0, qPrintable(import.err));
        QCOMPARE(entries(loot), QStringList());
        const QRegularExpression kept(QStringLiteral("сохранён как «(.+)»"));
        // The name is taken from the tool's own message, as the test cannot know the second in
        // which the import ran.
        const QString keptName = kept.match(import.out).captured(1);
        // The stamped name is taken by a link, so a number is added: ", 2". The file kept under it
        // must be a real one.
        QVERIFY2(keptName.contains(QStringLiteral(", 2)")) && !isLink(QDir(dir.path()).filePath(keptName)), qPrintable(import.out));
        QFile keptFile(QDir(dir.path()).filePath(keptName));
        QFile jet(jetFile(QStringLiteral("V2000_test.mdb")));
        QVERIFY(keptFile.open(QIODevice::ReadOnly) && jet.open(QIODevice::ReadOnly));
        // The kept file is the original itself, byte for byte, not something written anew.
        QVERIFY(keptFile.readAll() == jet.readAll());
    }

    // A power cut must not undo a copy's or a restore's new name: each rename is followed by a
    // sync of its folder, and the file was synced before it took the name.
    void renamesAreSyncedWithTheirFolder()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        // A trial run on "true" shows whether tracing is permitted; having strace installed is not
        // enough, for example in a container.
        if (strace.isEmpty() || QProcess::execute(strace, {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")}) != 0)
            SKIP_WITHOUT_FIXTURE("strace is missing or may not trace here (scripts/setup.sh installs it)");
        TestDatabase db;
        db.insertDemo(2);
        copyDatabase(db.path(), QDir(db.folder()).filePath(QStringLiteral("copy.mdb")));
        // Matches a rename or a link in the trace, with or without the thread's number in front.
        // The second group is the descriptor of the folder that receives the new name, as in
        // renameat(5</a>, "x.part", 5</a>, "x").
        const QRegularExpression rename(QStringLiteral(R"(^(?:\[pid +\d+\] )?(?:rename|renameat2?|linkat)\((\d+|AT_FDCWD)[<,].*, (\d+|AT_FDCWD)<)"));
        // Takes only calls that returned 0. The first group is the descriptor, to compare with the
        // rename's folder; the second is the path that strace adds with -y.
        const QRegularExpression synced(QStringLiteral(R"(^(?:\[pid +\d+\] )?f(?:data)?sync\((\d+)<(.*)> *\) = 0)"));
        for (const QStringList &command : {QStringList{QStringLiteral("backup")}, QStringList{QStringLiteral("restore"), QStringLiteral("copy.mdb")}}) {
            // With -f threads and child processes are traced too. strace writes to standard error,
            // which is why the lines are taken from run.err.
            const ToolRun run = runProgram(strace, db.folder(),
                                           QStringList{QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-e"),
                                                       QStringLiteral("trace=rename,renameat,renameat2,linkat,fsync,fdatasync"),
                                                       QStringLiteral("--"), builtProgram(QStringLiteral("anketa-db"))} + command);
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            const QStringList lines = run.err.split(u'\n');
            int renames = 0;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QRegularExpressionMatch match = rename.match(lines[i]);
                if (!match.hasMatch())
                    continue;
                ++renames;
                bool folderSynced = false, fileSynced = false;
                // Looks forward from the rename for a sync of the same folder descriptor; synced
                // earlier, the folder would not yet hold the new name.
                for (qsizetype j = i + 1; j < lines.size() && !folderSynced; ++j)
                    folderSynced = synced.match(lines[j]).captured(1) == match.captured(2);
                // Looks at the lines before the rename for a synced ".part" file, the temporary
                // name that the content was written under.
                for (qsizetype j = 0; j < i && !fileSynced; ++j)
                    fileSynced = synced.match(lines[j]).captured(2).endsWith(QLatin1String(".part"));
                QVERIFY2(folderSynced && fileSynced, qPrintable(lines[i]));
            }
            // If no rename matched the pattern, the loop would have checked nothing and the test
            // would pass empty.
            QVERIFY2(renames > 0, qPrintable(run.err));
        }
    }
};

TEST_MAIN(SafetyCopiesTest)
#include "test_safetycopies.moc"
