// The store on a PostgreSQL server the test starts itself: several clerks on one register (a row
// changed, deleted or locked by another meanwhile), values kept exactly, the address rules, the
// main window and start-up on a server, and the tool's copy between a file and a server.
#include "app/Startup.h"
#include "records/dataset/LiveView.h"
#include "records/dataset/QueryDataSet.h"
#include "records/engines/RegisterLocation.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "records/UserFacingError.h"
#include "tests/Clerk.h"
#include "tests/JetFixtures.h"
#include "tests/ModalBoxes.h"
#include "tests/ProgramFixture.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/TestServer.h"
#include "tests/ToolProcess.h"
#include "tools/Commands.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

#include <libpq-fe.h>

#include <map>
#include <memory>

namespace {

const QString table = QStringLiteral("\"ИформацияОСтуденте\"");
const QString surname = QStringLiteral("ФамилияСТ");
const QString group = QStringLiteral("Группа");

// libpq's own words on the connection string `target` it cannot read, in the language of the locale
// (Russian under ru_RU.UTF-8), with `password` where they quote it shown as the messages show it.
QString libpqWords(const QString &target, const QString &password = {})
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(target.toUtf8().constData(), &error);
    PQconninfoFree(options);
    if (!error)
        qFatal("libpq reads %s", qPrintable(target));
    QString words = QString::fromUtf8(error).trimmed();
    PQfreemem(error);
    if (!password.isEmpty())
        words.replace(password, QStringLiteral("***"));
    return words;
}

// Every record of a register by its key, every field's value or no value.
std::map<qint64, std::vector<std::optional<QString>>> contents(const QString &target)
{
    Clerk reader(target);
    std::map<qint64, std::vector<std::optional<QString>>> records;
    for (int row = 0; row < reader.students.recordCount(); ++row) {
        std::vector<std::optional<QString>> values;
        for (int field = 0; field < reader.students.fieldCount(); ++field)
            values.push_back(reader.students.value(row, field));
        records[values[0]->toLongLong()] = values;
    }
    return records;
}

// The program's windows on `target`, shown as start-up shows them; destroyed, and the target set
// back to the file, however the test ends, so that a failed check leaves nothing to later tests.
class ProgramOnTarget {
public:
    explicit ProgramOnTarget(const QString &target)
    {
        static const bool prepared = (Startup::prepareApplication(*qApp), true);
        Q_UNUSED(prepared);
        RegisterLocation::setTarget(target);
        Startup::createInstances();
        Form1->show();
    }
    ~ProgramOnTarget()
    {
        Startup::destroyInstances();
        RegisterLocation::setTarget(RegisterLocation::defaultFileName);
    }
    ProgramOnTarget(const ProgramOnTarget &) = delete;
    ProgramOnTarget &operator=(const ProgramOnTarget &) = delete;
};

}  // namespace

class ServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;

    // A register of three students on a database of its own.
    QString threeStudents()
    {
        const QString uri = server->createStudentDatabase();
        server->exec(uri, QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\", \"Группа\") VALUES "
                                         "('Иванов', 'ПИ-21'), ('Петров', 'ЭК-22'), ('Сидорова', NULL)").arg(table));
        return uri;
    }
    QString rowCount(const QString &uri) { return server->value(uri, QStringLiteral("SELECT count(*) FROM %1").arg(table)); }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = TestServer::missingPrograms(); !missing.isEmpty())
            SKIP_WITHOUT_FIXTURE(qPrintable(missing));
        server = std::make_unique<TestServer>();
    }
    void cleanupTestCase() { server.reset(); }

    void columnsAndSizesAreTheFilesOnes()
    {
        TestDatabase file;
        WorkingDirectory cwd(file.folder());
        Clerk onFile(file.path());
        Clerk onServer(server->createStudentDatabase());
        QCOMPARE(onServer.students.fieldCount(), onFile.students.fieldCount());
        for (int field = 0; field < onFile.students.fieldCount(); ++field) {
            QCOMPARE(onServer.students.fieldName(field), onFile.students.fieldName(field));
            QCOMPARE(onServer.students.declaredSize(field), onFile.students.declaredSize(field));
        }
        QCOMPARE(onServer.students.declaredSize(onServer.students.fieldIndex(group)), 20);
    }

    void valuesAreKeptExactly()
    {
        const QString uri = server->createStudentDatabase();
        const QString awkward = QStringLiteral("О'Брайен \\n \"x\" ё %1 $1 ?");
        {
            Clerk clerk(uri);
            clerk.students.insert();
            clerk.students.setFieldValue(surname, awkward);
            clerk.students.setFieldValue(QStringLiteral("ИмяСТ"), QString());
            clerk.students.post();
            QCOMPARE(clerk.current(QStringLiteral("Код")), QStringLiteral("1"));
        }
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1").arg(table)), awkward);
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ИмяСТ\" = '' FROM %1").arg(table)), QStringLiteral("true"));
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ОтчествоСТ\" IS NULL FROM %1").arg(table)), QStringLiteral("true"));
        // Read back, and matched as the original of the next write.
        Clerk again(uri);
        QCOMPARE(again.students.currentValue(again.students.fieldIndex(surname)), std::optional<QString>(awkward));
        QCOMPARE(again.students.currentValue(again.students.fieldIndex(QStringLiteral("ИмяСТ"))), std::optional<QString>(QString()));
        QCOMPARE(again.students.currentValue(again.students.fieldIndex(QStringLiteral("ОтчествоСТ"))), std::nullopt);
        again.change(surname, QStringLiteral("Брайен"));
        again.change(QStringLiteral("ИмяСТ"), QStringLiteral("Шон"));
        again.change(QStringLiteral("ОтчествоСТ"), QStringLiteral("Патрик"));
        again.students.post();
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" || \"ИмяСТ\" || \"ОтчествоСТ\" FROM %1").arg(table)),
                 QStringLiteral("БрайенШонПатрик"));
    }

    void changedMeanwhileKeepsTheUsersValues()
    {
        const QString uri = threeStudents();
        Clerk first(uri), second(uri);
        first.change(surname, QStringLiteral("Иванов-Первый"));
        second.change(surname, QStringLiteral("Иванов-Второй"));
        second.students.post();
        const QString message = errorOf([&] { first.students.post(); });
        QVERIFY2(message.contains(QStringLiteral("изменена другим пользователем")), qPrintable(message));
        QCOMPARE(first.students.state(), DataSetState::Edit);
        QCOMPARE(first.current(), QStringLiteral("Иванов-Первый"));
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                 QStringLiteral("Иванов-Второй"));
        // Saving again writes over the other's change, as the message says.
        first.students.post();
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                 QStringLiteral("Иванов-Первый"));
        // A change of another field meanwhile does not block ours.
        second.change(group, QStringLiteral("ТМ-20"));
        first.change(QStringLiteral("ИмяСТ"), QStringLiteral("Иван"));
        second.students.post();
        first.students.post();
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"Группа\" || \"ИмяСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                 QStringLiteral("ТМ-20Иван"));
    }

    void recordInConflictIsWrittenOnlyByChoice_data()
    {
        addConflictChoiceRows();
    }

    void recordInConflictIsWrittenOnlyByChoice()
    {
        QFETCH(QString, action);
        QFETCH(ConflictChoice, choice);
        verifyConflictChoice(threeStudents(), action, choice);
    }

    // Every writer is seen through the table's trigger: another clerk, or psql; the program's own
    // writes are not read back.
    void otherClerksChangesReachTheList_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("another clerk") << QStringLiteral("clerk");
        QTest::newRow("psql") << QStringLiteral("psql");
    }

    void otherClerksChangesReachTheList()
    {
        QFETCH(QString, writer);
        const QString uri = threeStudents();
        Clerk mine(uri);
        LiveView live(mine.students, mine.connection);
        mine.students.moveTo(2);
        const QString statements = QStringLiteral(
            "INSERT INTO %1 (\"ФамилияСТ\") VALUES ('Новикова');"
            "DELETE FROM %1 WHERE \"Код\" = 1;"
            "UPDATE %1 SET \"ИмяСТ\" = 'Пётр' WHERE \"Код\" = 2;").arg(table);
        if (writer == QLatin1String("psql")) {
            const QStringList arguments{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                        QStringLiteral("ON_ERROR_STOP=1"), uri, QStringLiteral("-c"), statements};
            QCOMPARE(runProgram(TestServer::clientProgram(QStringLiteral("psql")), QString(), arguments).exitCode, 0);
        } else {
            server->exec(uri, statements);
        }
        QTRY_COMPARE(mine.students.value(0, mine.students.fieldIndex(QStringLiteral("ИмяСТ"))), QStringLiteral("Пётр"));
        QTRY_COMPARE(mine.students.recordCount(), 3);
        QCOMPARE(mine.students.value(2, mine.students.fieldIndex(surname)), QStringLiteral("Новикова"));
        QCOMPARE(mine.students.recNo(), 1);
        QCOMPARE(mine.current(), QStringLiteral("Сидорова"));
        // Our own save is not read back as someone else's: nothing else arrives.
        mine.change(group, QStringLiteral("ТМ-1"));
        mine.students.post();
        QTest::qWait(300);
        QCOMPARE(mine.students.recordCount(), 3);
        QCOMPARE(mine.current(group), QStringLiteral("ТМ-1"));
    }

    // The server numbers a journal entry when it is made, and a transaction may commit after one
    // that numbered its entry later: the list follows what each read's snapshot saw, so that it
    // misses neither, without reading the whole table.
    void changesCommittedOutOfTheirEntriesOrderAllArrive()
    {
        const QString uri = threeStudents();
        Clerk mine(uri);
        LiveView live(mine.students, mine.connection);
        const auto rename = [&](int key, const QString &name) {
            return QStringLiteral("UPDATE %1 SET \"ИмяСТ\" = '%2' WHERE \"Код\" = %3").arg(table, name, QString::number(key));
        };
        QProcess slow;
        slow.start(TestServer::clientProgram(QStringLiteral("psql")),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), uri,
                    QStringLiteral("-c"), QStringLiteral("BEGIN; %1; SELECT pg_sleep(1.5); COMMIT;").arg(rename(1, QStringLiteral("Первый")))});
        QTRY_COMPARE(server->value(uri, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'BEGIN;%pg_sleep%'")),
                     QStringLiteral("1"));
        QTest::qWait(200);  // its update made, its entry numbered
        server->exec(uri, rename(2, QStringLiteral("Второй")));
        const int name = mine.students.fieldIndex(QStringLiteral("ИмяСТ"));
        QTRY_COMPARE(mine.students.value(1, name), QStringLiteral("Второй"));
        QVERIFY(slow.waitForFinished(10000));
        QCOMPARE(slow.exitCode(), 0);
        QTRY_COMPARE(mine.students.value(0, name), QStringLiteral("Первый"));
        QCOMPARE(live.status(), QString());
    }

    // After a restart of the server the list listens again, and takes in what it missed.
    void liveListComesBackAfterTheServerRestarts()
    {
        const QString uri = threeStudents();
        Clerk mine(uri);
        LiveView live(mine.students, mine.connection);
        QTest::qWait(300);
        server->restart();
        server->exec(uri, QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\") VALUES ('Новикова')").arg(table));
        QTRY_COMPARE_WITH_TIMEOUT(mine.students.recordCount(), 4, 10000);
        server->exec(uri, QStringLiteral("DELETE FROM %1 WHERE \"ФамилияСТ\" = 'Новикова'").arg(table));
        QTRY_COMPARE(mine.students.recordCount(), 3);
    }

    // A register made before the live view gets the trigger from the first program that opens it.
    void triggerIsCreatedWhenMissing()
    {
        const QString uri = threeStudents();
        const QString count =
            QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgrelid = '%1'::regclass AND tgname = 'students_changed_notice'").arg(table);
        QCOMPARE(server->value(uri, count), QStringLiteral("1"));
        server->exec(uri, QStringLiteral("DROP TRIGGER students_changed_notice ON %1").arg(table));
        Clerk mine(uri);
        LiveView live(mine.students, mine.connection);
        QTRY_COMPARE(server->value(uri, count), QStringLiteral("1"));
        server->exec(uri, QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\") VALUES ('Новикова')").arg(table));
        QTRY_COMPARE(mine.students.recordCount(), 4);
    }

    void deletedMeanwhileBecomesANewRecord()
    {
        const QString uri = threeStudents();
        Clerk first(uri), second(uri);
        first.students.moveTo(1);
        first.change(group, QStringLiteral("ПИ-22"));
        second.students.moveTo(1);
        second.students.deleteRecord();
        const QString message = errorOf([&] { first.students.post(); });
        QVERIFY2(message.contains(QStringLiteral("удалена другим пользователем")), qPrintable(message));
        QCOMPARE(rowCount(uri), QStringLiteral("2"));
        first.students.post();
        QCOMPARE(rowCount(uri), QStringLiteral("3"));
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" || \"Группа\" FROM %1 WHERE \"Код\" = 4").arg(table)),
                 QStringLiteral("ПетровПИ-22"));
    }

    void deleteOfARowChangedMeanwhileIsRefused()
    {
        const QString uri = threeStudents();
        Clerk first(uri), second(uri);
        second.students.moveTo(2);
        second.change(group, QStringLiteral("ЭК-23"));
        second.students.post();
        first.students.moveTo(2);
        const QString message = errorOf([&] { first.students.deleteRecord(); });
        QVERIFY2(message.contains(QStringLiteral("не удалена")), qPrintable(message));
        QCOMPARE(rowCount(uri), QStringLiteral("3"));
        QCOMPARE(first.current(group), QStringLiteral("ЭК-23"));
        first.students.deleteRecord();
        QCOMPARE(rowCount(uri), QStringLiteral("2"));
    }

    void writeWaitsForAnotherSessionsLockThenTellsTheUser_data()
    {
        QTest::addColumn<bool>("removing");
        QTest::newRow("save") << false;
        QTest::newRow("delete") << true;
    }
    void writeWaitsForAnotherSessionsLockThenTellsTheUser()
    {
        QFETCH(bool, removing);
        const QString uri = threeStudents();
        const int lockTimeout = 300;
        Clerk clerk(uri, lockTimeout);
        Connection holder(QStringLiteral("holder"));
        holder.open(uri);
        QSqlQuery lock(holder.database());
        QVERIFY(lock.exec(QStringLiteral("BEGIN")));
        QVERIFY(lock.exec(QStringLiteral("SELECT * FROM %1 WHERE \"Код\" = 1 FOR UPDATE").arg(table)));

        QElapsedTimer waited;
        waited.start();
        const QString message = errorOf([&] {
            if (removing) {
                clerk.students.deleteRecord();
            } else {
                clerk.change(surname, QStringLiteral("Иванова"));
                clerk.students.post();
            }
        });
        QVERIFY2(message.contains(QStringLiteral("занята")), qPrintable(message));
        QVERIFY(waited.elapsed() >= lockTimeout);
        QCOMPARE(clerk.students.recordCount(), 3);
        if (!removing) {
            QCOMPARE(clerk.students.state(), DataSetState::Edit);
            QCOMPARE(clerk.current(), QStringLiteral("Иванова"));
        }
        // Once the other session is done, the same write goes through.
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        if (removing)
            clerk.students.deleteRecord();
        else
            clerk.students.post();
        QCOMPARE(rowCount(uri), removing ? QStringLiteral("2") : QStringLiteral("3"));
        if (!removing)
            QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                     QStringLiteral("Иванова"));
    }

    void sessionIsOpenedAgainAfterTheServerRestarts()
    {
        const QString uri = threeStudents();
        Clerk clerk(uri, 300);
        server->restart();
        // Nothing was sent on the ended session: the save goes through on a new one, unasked.
        clerk.change(surname, QStringLiteral("Иванова"));
        clerk.students.post();
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                 QStringLiteral("Иванова"));
        server->restart();
        clerk.students.next();
        clerk.students.deleteRecord();
        QCOMPARE(rowCount(uri), QStringLiteral("2"));
        // With the settings it was opened with.
        QSqlQuery setting(clerk.connection.database());
        QVERIFY(setting.exec(QStringLiteral("SHOW lock_timeout")) && setting.next());
        QCOMPARE(setting.value(0).toString(), QStringLiteral("300ms"));
    }

    void sessionOverTlsIsOpenedAgainAfterTheServerRestarts()
    {
        // Over TLS the server's farewell comes encrypted, and cannot be told from other data unread.
        TestServer overTls(TestServer::Reach::LoopbackTls);
        const QString uri = overTls.createStudentDatabase();
        overTls.exec(uri, QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\") VALUES ('Иванов')").arg(table));
        Clerk clerk(uri);
        QSqlQuery tls(clerk.connection.database());
        QVERIFY(tls.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) && tls.next());
        QCOMPARE(tls.value(0).toBool(), true);
        overTls.restart();
        clerk.change(surname, QStringLiteral("Иванова"));
        clerk.students.post();
        QCOMPARE(overTls.value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1").arg(table)), QStringLiteral("Иванова"));
    }

    void serverStillDownIsToldAndTheRetryWorks()
    {
        const QString uri = threeStudents();
        Clerk clerk(uri);
        server->stop();
        clerk.change(surname, QStringLiteral("Иванова"));
        const QString message = errorOf([&] { clerk.students.post(); });
        server->start();
        // Nothing could be sent, and the message says so.
        QVERIFY2(message.startsWith(QStringLiteral("Связь с сервером базы данных прервалась. Ничего не записано")),
                 qPrintable(message));
        QCOMPARE(clerk.students.state(), DataSetState::Edit);
        QCOMPARE(clerk.current(), QStringLiteral("Иванова"));
        clerk.students.post();
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                 QStringLiteral("Иванова"));
    }

    // A session ended while its save was on the server cannot know whether the save was made, and
    // does not say that nothing was written.
    void sessionEndedWhileAChangeIsOnTheServerIsToldAsUnknown()
    {
        const QString uri = threeStudents();
        Clerk clerk(uri);
        Connection holder(QStringLiteral("holder"));
        holder.open(uri);
        QSqlQuery lock(holder.database());
        QVERIFY(lock.exec(QStringLiteral("BEGIN")));
        QVERIFY(lock.exec(QStringLiteral("SELECT * FROM %1 WHERE \"Код\" = 1 FOR UPDATE").arg(table)));
        QProcess administrator;  // ends the session whose statement waits for the lock
        administrator.start(TestServer::clientProgram(QStringLiteral("psql")),
                            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), uri,
                             QStringLiteral("-c"),
                             QStringLiteral("DO $$ BEGIN FOR i IN 1..1000 LOOP "
                                            "PERFORM pg_terminate_backend(pid) FROM pg_stat_activity "
                                            "WHERE wait_event_type = 'Lock' AND datname = current_database(); "
                                            "EXIT WHEN FOUND; PERFORM pg_sleep(0.005); END LOOP; END $$")});
        QVERIFY(administrator.waitForStarted());
        clerk.change(surname, QStringLiteral("Иванова"));
        const QString message = errorOf([&] { clerk.students.post(); });
        QVERIFY(administrator.waitForFinished());
        QCOMPARE(administrator.exitCode(), 0);
        QVERIFY2(message.startsWith(QStringLiteral("Связь с сервером базы данных прервалась, когда изменение было уже "
                                                   "отправлено: записал ли его сервер, неизвестно.")),
                 qPrintable(message));
        QCOMPARE(clerk.students.state(), DataSetState::Edit);
        QCOMPARE(clerk.current(), QStringLiteral("Иванова"));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        clerk.students.post();
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                 QStringLiteral("Иванова"));
    }

    void recordsComeInKeyOrder()
    {
        // The server writes a changed row anew at the end of the table; the list keeps its order.
        const QString uri = threeStudents();
        server->exec(uri, QStringLiteral("UPDATE %1 SET \"Группа\" = 'ПИ-22' WHERE \"Код\" = 1").arg(table));
        Clerk clerk(uri);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(clerk.students.value(row, 0), std::optional<QString>(QString::number(row + 1)));
    }

    void printQueryRunsAsTheWindowWritesIt()
    {
        Clerk clerk(threeStudents());
        QueryDataSet query(QStringLiteral("ADOQuery1"));
        query.setConnection(&clerk.connection);
        query.setSql(StudentRecord::selectByKey(2));
        query.open();
        FieldValues values;
        QVERIFY(query.next(values));
        QCOMPARE(values.value(query.fieldNames().indexOf(QStringLiteral("ФамилияСТ"))), QStringLiteral("Петров"));
    }

    // A clerk who prints while the server is down is told so in Russian, and once it is up again
    // gets the page without saving anything first.
    void printQueryRunsAfterTheServerRestarts()
    {
        Clerk clerk(threeStudents());
        QueryDataSet query(QStringLiteral("ADOQuery1"));
        query.setConnection(&clerk.connection);
        query.setSql(StudentRecord::selectByKey(2));
        server->stop();
        const QString message = errorOf([&] { query.open(); });
        server->start();
        QVERIFY2(message.startsWith(QStringLiteral("Связь с сервером базы данных прервалась; повторите")), qPrintable(message));
        query.open();
        FieldValues values;
        QVERIFY(query.next(values));
        QCOMPARE(values.value(query.fieldNames().indexOf(QStringLiteral("ФамилияСТ"))), QStringLiteral("Петров"));
    }

    void addressIsChecked_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("message");
        QTest::newRow("password in the user part") << QStringLiteral("postgresql://clerk:secret@server/anketa")
                                                   << QStringLiteral("~/.pgpass");
        QTest::newRow("password as a parameter") << QStringLiteral("postgres:///anketa?password=secret")
                                                 << QStringLiteral("~/.pgpass");
        QTest::newRow("unknown parameter") << QStringLiteral("postgresql:///anketa?colour=red")
                                           << QStringLiteral("не читается:\n") + libpqWords(QStringLiteral("postgresql:///anketa?colour=red"));
        QTest::newRow("semicolon") << QStringLiteral("postgresql:///anketa?application_name=a%3Bb")
                                   << QStringLiteral("содержит «;»");
        QTest::newRow("password after a semicolon") << QStringLiteral("postgresql:///anketa?application_name=a%3Bb&password=secret")
                                                    << QStringLiteral("~/.pgpass");
        QTest::newRow("keyword form, password") << QStringLiteral("host=server dbname=anketa password=secret")
                                                << QStringLiteral("~/.pgpass");
        QTest::newRow("keyword form, quoted password") << QStringLiteral("dbname = anketa password = 'a secret'")
                                                       << QStringLiteral("~/.pgpass");
        QTest::newRow("keyword form, unknown keyword") << QStringLiteral("host=server password=secret colour=red")
                                                       << QStringLiteral("не читается:\n")
                                                              + libpqWords(QStringLiteral("host=server password=secret colour=red"));
        QTest::newRow("URI not read, password") << QStringLiteral("postgresql://clerk:secret@server/anketa?colour=red")
                                                << QStringLiteral("не читается");
        QTest::newRow("keyword form not read, quoted password") << QStringLiteral("password='se cret' colour=red")
                                                                << QStringLiteral("не читается");
        // libpq's own words quote the part they could not read, the password hidden.
        QTest::newRow("URI not read at the password") << QStringLiteral("postgresql://clerk:secret%zz@server/anketa")
                                                      << libpqWords(QStringLiteral("postgresql://clerk:secret%zz@server/anketa"), QStringLiteral("secret%zz"));
        QTest::newRow("encoded parameter name") << QStringLiteral("postgresql:///anketa?p%61ssword=secret%zz")
                                                << QStringLiteral("не читается");
        QTest::newRow("URI quoted whole") << QStringLiteral("postgresql://clerk:s?ecret@[server/anketa")
                                          << QStringLiteral("postgresql://clerk:***@[server/anketa");
        QTest::newRow("keyword form, a URI after") << QStringLiteral("password=secret postgresql://")
                                                   << QStringLiteral("не читается");
        QTest::newRow("keyword form, escaped space") << QStringLiteral("password=a\\ secret colour")
                                                     << QStringLiteral("«password=*** colour» не читается");
    }
    void addressIsChecked()
    {
        QFETCH(QString, uri);
        QFETCH(QString, message);
        Connection connection(QStringLiteral("checked"));
        const QString error = errorOf([&] { connection.open(uri); });
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("secret")) && !error.contains(QStringLiteral("cret")), qPrintable(error));
        QVERIFY(!connection.isOpen());
    }

    // A silent network ends a connect and a call within seconds, unless the address says otherwise.
    void networkBoundsReachTheSession_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QStringList>("expected");
        const QStringList bounds = {QStringLiteral("connect_timeout=10"),   QStringLiteral("keepalives=1"),
                                    QStringLiteral("keepalives_idle=5"),    QStringLiteral("keepalives_interval=2"),
                                    QStringLiteral("keepalives_count=3"),   QStringLiteral("tcp_user_timeout=15000")};
        QTest::newRow("the program's bounds") << QString() << bounds;
        QTest::newRow("the address's own values")
            << QStringLiteral("&connect_timeout=30&keepalives_idle=60&tcp_user_timeout=0")
            << QStringList{QStringLiteral("connect_timeout=30"), QStringLiteral("keepalives=1"),
                           QStringLiteral("keepalives_idle=60"), QStringLiteral("keepalives_interval=2"),
                           QStringLiteral("keepalives_count=3"), QStringLiteral("tcp_user_timeout=0")};
        QTest::newRow("keepalives off") << QStringLiteral("&keepalives=0")
                                        << (QStringList(bounds).replaceInStrings(QStringLiteral("keepalives=1"),
                                                                                 QStringLiteral("keepalives=0")));
    }
    void networkBoundsReachTheSession()
    {
        QFETCH(QString, parameters);
        QFETCH(QStringList, expected);
        Clerk clerk(server->createStudentDatabase() + parameters);
        const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> used(PQconninfo(clerk.connection.serverHandle()),
                                                                               &PQconninfoFree);
        QVERIFY(used);
        QStringList settings;
        for (const QString &pair : expected) {
            const QString keyword = pair.section(u'=', 0, 0);
            for (const PQconninfoOption *option = used.get(); option->keyword; ++option)
                if (keyword == QString::fromUtf8(option->keyword))
                    settings << keyword + u'=' + QString::fromUtf8(option->val ? option->val : "");
        }
        QCOMPARE(settings, expected);
    }

    // Each session of the window on a server tells what it serves, as the README counts them;
    // the address's own name wins.
    void sessionsTellWhatTheyServe_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QStringList>("expected");  // "*" stands for the program's name
        QTest::newRow("the program's names")
            << QString()
            << QStringList{QStringLiteral("*: change notices"), QStringLiteral("*: list"), QStringLiteral("*: list reread"),
                           QStringLiteral("*: print template")};
        QTest::newRow("the address's own name") << QStringLiteral("&application_name=kassa")
                                                << QStringList(4, QStringLiteral("kassa"));
    }
    void sessionsTellWhatTheyServe()
    {
        QFETCH(QString, parameters);
        QFETCH(QStringList, expected);
        const QString uri = server->createStudentDatabase();
        ProgramOnTarget program(uri + parameters);
        expected.replaceInStrings(QStringLiteral("*"), QCoreApplication::applicationName());
        const QString sessions = QStringLiteral("SELECT string_agg(application_name, ',' ORDER BY application_name) "
                                                "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()");
        QTRY_COMPARE(server->value(uri, sessions), expected.join(u','));
    }

    void toolsSessionIsNamed()
    {
        TestDatabase file;
        file.insert({{surname, QStringLiteral("Иванов")}});
        const QString uri = server->createStudentDatabase();
        server->exec(uri, QStringLiteral("CREATE TABLE seen (name text);"
                                         "CREATE FUNCTION note() RETURNS trigger LANGUAGE plpgsql AS "
                                         "$$BEGIN INSERT INTO seen VALUES (current_setting('application_name')); RETURN NULL; END$$;"
                                         "CREATE TRIGGER note AFTER INSERT ON %1 FOR EACH STATEMENT EXECUTE FUNCTION note()")
                                  .arg(table));
        const ToolRun run = runTool(QDir::tempPath(), {QStringLiteral("copy"), file.path(), uri});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(server->value(uri, QStringLiteral("SELECT string_agg(name, ',') FROM seen")), QStringLiteral("anketa-db"));
    }

    void keywordFormIsAServer_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("server");
        QTest::newRow("keyword form") << QStringLiteral("host=/run/anketa dbname=anketa") << true;
        QTest::newRow("spaces around") << QStringLiteral("  dbname = anketa") << true;
        QTest::newRow("service") << QStringLiteral("service=anketa") << true;
        QTest::newRow("URI") << QStringLiteral("postgresql://server/anketa") << true;
        QTest::newRow("file") << QStringLiteral("БД Анкета.mdb") << false;
        QTest::newRow("file with an equals sign") << QStringLiteral("copy=2.mdb") << false;
        QTest::newRow("file in a folder") << QStringLiteral("host=a/b.mdb") << true;
        QTest::newRow("path first") << QStringLiteral("./host=a.mdb") << false;
    }
    void keywordFormIsAServer()
    {
        QFETCH(QString, target);
        QFETCH(bool, server);
        QCOMPARE(Schema::engineOf(target) == Schema::Engine::Server, server);
    }

    void keywordFormOpensTheRegister()
    {
        const QString uri = threeStudents();
        const QString keywords = QStringLiteral("host='%1' dbname=%2 user=postgres")
                                     .arg(server->socketFolder(), QUrl(uri).path().mid(1));
        Clerk clerk(keywords);
        QCOMPARE(clerk.students.recordCount(), 3);
        clerk.change(surname, QStringLiteral("Иванова"));
        clerk.students.post();
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                 QStringLiteral("Иванова"));
    }

    void passwordComesFromLibpqsPasswordFile()
    {
        const QString uri = threeStudents();
        const QString role = TestServer::passwordRole;
        server->exec(uri, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'пароль:1'; GRANT SELECT ON %2 TO %1").arg(role, table));
        const QString clerkUri = QString(uri).replace(QStringLiteral("user=postgres"), QStringLiteral("user=") + role);
        QTemporaryDir home;
        const QString passwords = home.filePath(QStringLiteral("pgpass"));
        qputenv("PGPASSFILE", QFile::encodeName(passwords));
        const QString refused = errorOf([&] { Clerk clerk(clerkUri); });
        QVERIFY2(refused.contains(QStringLiteral("password")), qPrintable(refused));

        QFile file(passwords);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("*:*:*:%1:пароль\\:1\n").arg(role).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        Clerk clerk(clerkUri);
        qunsetenv("PGPASSFILE");
        QCOMPARE(clerk.students.recordCount(), 3);
    }

    void serviceFileIsReadAsUsual()
    {
        const QString uri = threeStudents();
        QTemporaryDir home;
        const QString services = home.filePath(QStringLiteral("pg_service.conf"));
        QFile file(services);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[anketa]\nhost=%1\nuser=postgres\ndbname=%2\n")
                       .arg(server->socketFolder(), QUrl(uri).path().mid(1))
                       .toUtf8());
        file.close();
        qputenv("PGSERVICEFILE", QFile::encodeName(services));
        Clerk clerk(QStringLiteral("postgresql:///?service=anketa"));
        qunsetenv("PGSERVICEFILE");
        QCOMPARE(clerk.students.recordCount(), 3);
    }

    void serverFailuresGiveTheServersMessage_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("message");
        QTest::newRow("no database") << QStringLiteral("nosuch") << QStringLiteral("database \"nosuch\" does not exist");
        // The system's words, in the locale's language, as libpq gives them.
        QTest::newRow("server down") << QStringLiteral("/elsewhere") << QString::fromLocal8Bit(std::strerror(ENOENT));
    }
    void serverFailuresGiveTheServersMessage()
    {
        QFETCH(QString, database);
        QFETCH(QString, message);
        const QString uri = database.startsWith(u'/')
            ? QStringLiteral("postgresql:///anketa?host=%1").arg(server->socketFolder() + database)
            : server->uri(database);
        Connection connection(QStringLiteral("failing"));
        const QString error = errorOf([&] { connection.open(uri); });
        // The server's English lines stand on lines of their own.
        QVERIFY2(error.startsWith(QStringLiteral("Не удаётся подключиться к базе данных «%1»:\n").arg(uri)), qPrintable(error));
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void copyBothWaysKeepsKeysAndValues()
    {
        TestDatabase file;
        WorkingDirectory cwd(file.folder());
        file.insert({{surname, QStringLiteral("Иванов")}, {group, QStringLiteral("ПИ-21")}});
        const qint64 gone = file.insert({{surname, QStringLiteral("Петров")}});
        file.insert({{surname, QStringLiteral("Сидорова")}, {QStringLiteral("ИмяСТ"), QString()},
                     {QStringLiteral("СведОЗаболев"), QStringLiteral("a'b\\c \"d\" %1\tтаб\nстрока\r\\N \\.")}});
        file.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(table).arg(gone));
        const auto original = contents(file.path());
        QCOMPARE(original.size(), std::size_t(2));

        // Into a table made beforehand, as the README tells the administrator.
        const QString uri = server->createDatabase();
        QCOMPARE(runTool(QDir::tempPath(), {QStringLiteral("create"), uri}).exitCode, 0);
        ToolRun run;
        run = runTool(QDir::tempPath(), {QStringLiteral("copy"), file.path(), uri});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2((run.out + run.err).contains(QStringLiteral("Скопировано записей: 2")), qPrintable(run.out + run.err));
        QCOMPARE(contents(uri), original);
        // New students get keys above the copied ones.
        {
            Clerk clerk(uri);
            clerk.students.insert();
            clerk.students.setFieldValue(surname, QStringLiteral("Новиков"));
            clerk.students.post();
            QCOMPARE(clerk.current(QStringLiteral("Код")), QStringLiteral("4"));
            clerk.students.deleteRecord();
        }
        // A destination that holds records is left alone.
        run = runTool(QDir::tempPath(), {QStringLiteral("copy"), file.path(), uri});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2((run.out + run.err).contains(QStringLiteral("уже есть записи (2)")), qPrintable(run.out + run.err));
        QCOMPARE(rowCount(uri), QStringLiteral("2"));

        // And back into a new file.
        const QString back = file.folder() + QStringLiteral("/обратно.mdb");
        run = runTool(QDir::tempPath(), {QStringLiteral("copy"), uri, back});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(contents(back), original);
        run = runTool(QDir::tempPath(), {QStringLiteral("print-pdf"), uri, file.folder() + QStringLiteral("/one.pdf"), QStringLiteral("3")});
        QCOMPARE(run.exitCode, 0);
    }

    void copyKeepsKeysOnceGivenFromBeingGivenAgain()
    {
        // The last student was deleted: its key stays used on the file, and must on the server.
        TestDatabase file;
        WorkingDirectory cwd(file.folder());
        file.insert({{surname, QStringLiteral("Иванов")}});
        file.insert({{surname, QStringLiteral("Петров")}});
        const qint64 gone = file.insert({{surname, QStringLiteral("Сидорова")}});
        file.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(table).arg(gone));
        const QString uri = server->createDatabase();
        QCOMPARE(runTool(QDir::tempPath(), {QStringLiteral("copy"), file.path(), uri}).exitCode, 0);
        QCOMPARE(server->value(uri, QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING \"Код\"").arg(table)),
                 QString::number(gone + 1));
        // And back: the server's deleted last key stays used on the new file.
        server->exec(uri, QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(table).arg(gone + 1));
        const QString back = file.folder() + QStringLiteral("/обратно.mdb");
        QCOMPARE(runTool(QDir::tempPath(), {QStringLiteral("copy"), uri, back}).exitCode, 0);
        Clerk clerk(back);
        clerk.students.insert();
        clerk.students.setFieldValue(surname, QStringLiteral("Новиков"));
        clerk.students.post();
        QCOMPARE(clerk.current(QStringLiteral("Код")), QString::number(gone + 2));
    }

    void copyOntoAServerIsAsFastAsTheServersOwnCopy()
    {
        // The same rows through psql's \copy, into a table made beforehand, as the baseline.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("many.mdb"));
        const int students = 20000;
        QCOMPARE(runTool(folder.path(), {QStringLiteral("demo"), path, QString::number(students)}).exitCode, 0);
        const QString copied = server->createDatabase();
        const ToolRun copy = runTool(folder.path(), {QStringLiteral("copy"), path, copied});
        QCOMPARE(copy.exitCode, 0);
        QCOMPARE(rowCount(copied), QString::number(students));

        const QString rows = folder.filePath(QStringLiteral("rows.txt"));
        TestServer::psqlCopy(copied, QStringLiteral("to"), rows);
        const QString baseline = server->createBareStudentDatabase();
        const qint64 own = TestServer::psqlCopy(baseline, QStringLiteral("from"), rows);
        QCOMPARE(rowCount(baseline), QString::number(students));
        // Generous beside the benchmark's goal of 2x, and with the tool's own start: one INSERT a
        // row takes some 15 times as long.
        QVERIFY2(copy.milliseconds < 4 * own + 1000,
                 qPrintable(QStringLiteral("anketa-db copy %1 ms, psql \\copy %2 ms").arg(copy.milliseconds).arg(own)));
    }

    void copyOfTextLongerThanTheServerHoldsIsRefusedWhole()
    {
        TestDatabase file;
        WorkingDirectory cwd(file.folder());
        file.insert({{surname, QStringLiteral("Иванов")}});
        const qint64 key = file.insert({{surname, QStringLiteral("Петров")}, {group, QString(30, QChar(u'Ж'))}});
        const QString uri = server->createDatabase();
        ToolRun run;
        run = runTool(QDir::tempPath(), {QStringLiteral("copy"), file.path(), uri});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2((run.out + run.err).contains(QStringLiteral("запись %1, поле «Группа»: знаков 30 при размере 20").arg(key)), qPrintable(run.out + run.err));
        QCOMPARE(server->value(uri, QStringLiteral("SELECT to_regclass('%1') IS NULL").arg(table)), QStringLiteral("true"));
    }

    void importOfAJetFileWritesTheServersTable()
    {
        REQUIRE_JET_FIXTURES();
        const QString jet = jetFile(QStringLiteral("V2000_test.mdb"));
        const QString uri = server->createDatabase();
        ToolRun run;
        run = runTool(QDir::tempPath(), {QStringLiteral("import-mdb"), jet, uri, QStringLiteral("--table"), QStringLiteral("Table1")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(rowCount(uri), QStringLiteral("2"));
        // Made once, as on a file nothing existing is written over.
        run = runTool(QDir::tempPath(), {QStringLiteral("import-mdb"), jet, uri, QStringLiteral("--table"), QStringLiteral("Table1")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(rowCount(uri), QStringLiteral("2"));
    }

    void demoOnAServerGoesOnWithItsKeys()
    {
        // More rows than the store reads in one batch, and an exact multiple of it.
        const QString uri = server->createDatabase();
        QCOMPARE(runTool(QDir::tempPath(), {QStringLiteral("demo"), uri, QStringLiteral("2000")}).exitCode, 0);
        QCOMPARE(Clerk(uri).students.recordCount(), 2000);
        // Students are added to no register that has some: a second time is refused and changes nothing.
        ToolRun run;
        run = runTool(QDir::tempPath(), {QStringLiteral("demo"), uri, QStringLiteral("5")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("в таблице уже есть записи (2000); записывать можно только в пустую")),
                 qPrintable(run.err));
        // The server's English lines on lines of their own.
        const QString exists = QStringLiteral("»:\nERROR:  relation \"%1\" already exists").arg(StudentRecord::tableName);
        run = runTool(QDir::tempPath(), {QStringLiteral("create"), uri});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(exists), qPrintable(run.err));
        QCOMPARE(rowCount(uri), QStringLiteral("2000"));
        QCOMPARE(server->value(uri, QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING \"Код\"").arg(table)),
                 QStringLiteral("2001"));
    }

    // A register that `anketa-db create` made and nobody filled yet takes the demo students, as a
    // copy into it does; the notices and the journal that create made stay.
    void demoFillsTheTableCreateMade()
    {
        const QString uri = server->createDatabase();
        QCOMPARE(runTool(QDir::tempPath(), {QStringLiteral("create"), uri}).exitCode, 0);
        const ToolRun run = runTool(QDir::tempPath(), {QStringLiteral("demo"), uri, QStringLiteral("5")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(QStringLiteral("студентов 5")), qPrintable(run.out));
        QCOMPARE(rowCount(uri), QStringLiteral("5"));
        QCOMPARE(server->value(uri, QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgrelid = '%1'::regclass "
                                                   "AND tgname = 'students_changed_notice'").arg(table)),
                 QStringLiteral("1"));
        QCOMPARE(server->value(uri, QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING \"Код\"").arg(table)),
                 QStringLiteral("6"));
    }

    void duplicatesOnAServer()
    {
        const QString uri = server->createStudentDatabase();
        server->exec(uri, QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\", \"ИмяСТ\", \"Группа\") VALUES "
                                         "('Ёлкина', 'Анна', 'ПИ-21'), ('Петров', 'Иван', NULL), ('елкина', 'АННА ', 'ЭК-22')")
                              .arg(table));
        const ToolRun run = runTool(QDir::tempPath(), {QStringLiteral("duplicates"), uri});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("Ёлкина Анна, без даты рождения: 1 (ПИ-21), 3 (ЭК-22)\n"));
    }

    void failedOpenLeavesTheSessionUsable()
    {
        const QString uri = server->createDatabase();
        Connection connection(QStringLiteral("retrying"));
        connection.open(uri);
        TableDataSet students(QStringLiteral("TInfSt"));
        students.setConnection(&connection);
        students.setTableName(StudentRecord::tableName);
        const QString missing = errorOf([&] { students.open(); });
        QVERIFY2(missing.startsWith(QStringLiteral("В базе данных «%1» нет таблицы «ИформацияОСтуденте»").arg(uri)), qPrintable(missing));
        QVERIFY2(missing.contains(QStringLiteral("\nanketa-db create \"%1\"\n").arg(uri)), qPrintable(missing));
        Schema::createStudentDatabase(uri);
        students.open();
        QCOMPARE(students.recordCount(), 0);
        students.insert();
        students.setFieldValue(surname, QStringLiteral("Первый"));
        students.post();
        QCOMPARE(rowCount(uri), QStringLiteral("1"));
    }

    void mainWindowOnTheServerMeetsAnotherClerksChange()
    {
        const QString uri = threeStudents();
        ModalBoxes boxes;
        const ProgramOnTarget program(uri);
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QCOMPARE(QSqlDatabase::database(QStringLiteral("std"), false).driverName(), QStringLiteral("QPSQL"));
        QCOMPARE(DataModule3->TInfSt.recordCount(), 3);

        Clerk other(uri);
        other.change(surname, QStringLiteral("Иванов-Другой"));
        other.students.post();
        auto *name = Form1->findChild<QLineEdit *>(QStringLiteral("DBEdit1"));
        auto *next = Form1->findChild<QPushButton *>(QStringLiteral("Button6"));
        QVERIFY(name && next);
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Ivanov"));
        QTest::mouseClick(next, Qt::LeftButton);
        QList<ModalBoxes::Box> shown = boxes.take();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(QStringLiteral("изменена другим пользователем")), qPrintable(shown[0].text));
        QCOMPARE(name->text(), QStringLiteral("Ivanov"));
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                 QStringLiteral("Иванов-Другой"));
        // A move now writes nothing: it asks, and going back (the default) stays on the record.
        const auto storedSurname = [&] {
            return server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table));
        };
        QTest::mouseClick(next, Qt::LeftButton);
        shown = boxes.take();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].buttons, (QStringList{QStringLiteral("Записать мои изменения поверх"),
                                                QStringLiteral("Отменить мои изменения"), QStringLiteral("Вернуться к записи")}));
        QCOMPARE(shown[0].defaultButton, QStringLiteral("Вернуться к записи"));
        QVERIFY2(shown[0].text.contains(QStringLiteral("Фамилия: ваше «Ivanov», записано другим пользователем «Иванов-Другой»")),
                 qPrintable(shown[0].text));
        QCOMPARE(DataModule3->TInfSt.recNo(), 0);
        QCOMPARE(name->text(), QStringLiteral("Ivanov"));
        QCOMPARE(storedSurname(), QStringLiteral("Иванов-Другой"));
        // The close box asks the same; going back keeps the window.
        QVERIFY(!Form1->close());
        QCOMPARE(boxes.take().size(), 1);
        QVERIFY(Form1->isVisible());
        QCOMPARE(storedSurname(), QStringLiteral("Иванов-Другой"));
        // «Сохранить» writes over, without a question.
        QTest::mouseClick(Form1->findChild<QPushButton *>(QStringLiteral("Button11")), Qt::LeftButton);
        QVERIFY(boxes.take().isEmpty());
        QCOMPARE(storedSurname(), QStringLiteral("Ivanov"));
        // Another conflict, dropped by the move's question: the other's value is shown and stays.
        other.students.close();
        other.students.open();
        QVERIFY(other.students.locate(QStringLiteral("Код"), QStringLiteral("1")));
        other.change(surname, QStringLiteral("Иванов-Снова"));
        other.students.post();
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Ivanov-2"));
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(boxes.take().size(), 1);  // the conflict
        boxes.answer(QStringLiteral("Отменить мои изменения"));
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(boxes.take().size(), 1);
        QCOMPARE(storedSurname(), QStringLiteral("Иванов-Снова"));
        QCOMPARE(DataModule3->TInfSt.recNo(), 1);  // the move went on
        QCOMPARE(DataModule3->TInfSt.value(0, DataModule3->TInfSt.fieldIndex(surname)), QStringLiteral("Иванов-Снова"));
    }

    void readOnlyRoleGetsAReadOnlyProgram()
    {
        const QString uri = threeStudents();
        server->exec(uri, QStringLiteral("CREATE ROLE dean LOGIN; GRANT SELECT ON %1 TO dean").arg(table));
        ModalBoxes boxes;
        const ProgramOnTarget program(QString(uri).replace(QStringLiteral("user=postgres"), QStringLiteral("user=dean")));
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QVERIFY2(Form1->windowTitle().endsWith(QStringLiteral("только чтение")), qPrintable(Form1->windowTitle()));
        QCOMPARE(DataModule3->TInfSt.recordCount(), 3);

        // The boxes do not take typing: nothing to refuse later, no box for each key.
        auto *name = Form1->findChild<QLineEdit *>(QStringLiteral("DBEdit1"));
        QVERIFY(name);
        QVERIFY(name->isReadOnly());
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("Ivanov"));
        QCOMPARE(name->text(), QStringLiteral("Иванов"));
        QCOMPARE(DataModule3->TInfSt.state(), DataSetState::Browse);
        QVERIFY(boxes.take().isEmpty());

        // Saving a new student and deleting one say why not, with the account's name.
        const auto saysOnlyReads = [](const QList<ModalBoxes::Box> &shown) {
            return std::any_of(shown.begin(), shown.end(), [](const ModalBoxes::Box &box) {
                return box.text.contains(QStringLiteral("«dean» может только читать"));
            });
        };
        Form2->Button1Click();
        QList<ModalBoxes::Box> shown = boxes.take();
        QVERIFY2(saysOnlyReads(shown), qPrintable(shown.isEmpty() ? QString() : shown.last().text));
        // Refused at once, not after asking whether to delete.
        Form1->Button5Click();
        shown = boxes.take();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(saysOnlyReads(shown), qPrintable(shown.last().text));
        auto *grid = Form1->findChild<QWidget *>(QStringLiteral("DBGrid1"));
        QVERIFY(grid);
        grid->setFocus();
        QTest::keyClicks(grid, QStringLiteral("Ivanov"));
        QCOMPARE(DataModule3->TInfSt.state(), DataSetState::Browse);
        QVERIFY(boxes.take().isEmpty());
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        shown = boxes.take();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(saysOnlyReads(shown), qPrintable(shown.last().text));
        QCOMPARE(DataModule3->TInfSt.recordCount(), 3);
        QCOMPARE(rowCount(uri), QStringLiteral("3"));
    }

    void rightsThroughAGroupRoleLetTheClerkWrite()
    {
        const QString uri = threeStudents();
        server->exec(uri, QStringLiteral("CREATE ROLE clerks NOLOGIN; CREATE ROLE clerk7 LOGIN IN ROLE clerks; "
                                         "GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO clerks").arg(table));
        Clerk clerk(QString(uri).replace(QStringLiteral("user=postgres"), QStringLiteral("user=clerk7")));
        QVERIFY(!clerk.students.isReadOnly());
        clerk.change(surname, QStringLiteral("Иванова"));
        clerk.students.post();
        QCOMPARE(server->value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 1").arg(table)),
                 QStringLiteral("Иванова"));
    }

    void refusalOfTheServerNamesTheAccount()
    {
        // May add, may not change: the program lets the clerk try, and the server's refusal is told.
        const QString uri = threeStudents();
        server->exec(uri, QStringLiteral("CREATE ROLE registrar LOGIN; GRANT SELECT, INSERT ON %1 TO registrar").arg(table));
        Clerk clerk(QString(uri).replace(QStringLiteral("user=postgres"), QStringLiteral("user=registrar")));
        clerk.change(surname, QStringLiteral("Иванова"));
        const QString message = errorOf([&] { clerk.students.post(); });
        QVERIFY2(message.startsWith(QStringLiteral("Сервер базы данных не разрешает учётной записи «registrar»")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("\npermission denied for table")), qPrintable(message));
        QCOMPARE(clerk.students.state(), DataSetState::Edit);
        QCOMPARE(clerk.current(), QStringLiteral("Иванова"));
    }

    void documentsAndDatabaseTogetherAreBadUsage()
    {
        const ToolRun program = runProgram(builtProgram(QStringLiteral("anketa")), QDir::currentPath(),
                                           {QStringLiteral("--documents"), QStringLiteral("--database"), server->uri(QStringLiteral("postgres"))});
        QCOMPARE(program.exitCode, 2);
        QVERIFY2(program.err.startsWith(QStringLiteral("--database and --documents name two different registers"))
                     || program.err.startsWith(QStringLiteral("--database и --documents называют два разных реестра")),
                 qPrintable(program.err));
    }

    void startUpOnAServer_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("server down") << QStringLiteral("down") << 1 << QStringLiteral("Application Error")
                                     << QStringLiteral("|Error reading std.Connected: Не удаётся подключиться к базе данных");
        QTest::newRow("no database") << QStringLiteral("no database") << 1 << QStringLiteral("Application Error")
                                     << QStringLiteral("database \"nosuch\" does not exist");
        QTest::newRow("no table") << QStringLiteral("no table") << 0 << QStringLiteral("startup_child")
                                  << QStringLiteral("нет таблицы «ИформацияОСтуденте». Создайте её командой|anketa-db create");  // the box's lines joined by |
        QTest::newRow("no rights") << QStringLiteral("no rights") << 0 << QStringLiteral("startup_child")
                                   << QStringLiteral("не разрешает учётной записи «clerk»");
        QTest::newRow("ready") << QStringLiteral("ready") << 0 << QString() << QString();
    }
    void startUpOnAServer()
    {
        QFETCH(QString, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QString uri;
        if (setup == QLatin1String("down")) {
            uri = QStringLiteral("postgresql:///anketa?host=%1/down").arg(server->socketFolder());
        } else if (setup == QLatin1String("no database")) {
            uri = server->uri(QStringLiteral("nosuch"));
        } else if (setup == QLatin1String("no table")) {
            uri = server->createDatabase();
        } else {
            uri = threeStudents();
            if (setup == QLatin1String("no rights")) {
                server->exec(uri, QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'clerk') "
                                                 "THEN CREATE ROLE clerk LOGIN; END IF; END$$"));
                uri.replace(QStringLiteral("user=postgres"), QStringLiteral("user=clerk"));
            }
        }
        QTemporaryDir elsewhere;  // no register file there: the server is the only one
        const StartupRun start = runStartupChild(elsewhere.path(), {QStringLiteral("--database"), uri});
        QCOMPARE(start.exitCode, exitCode);
        if (caption.isEmpty()) {
            QVERIFY2(start.boxes.isEmpty(), qPrintable(start.boxes.join(u'\n')));
            return;
        }
        verifyOneCriticalBox(start.boxes, caption, text);
    }
};

TEST_MAIN(ServerTest)
#include "test_server.moc"
