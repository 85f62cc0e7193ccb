// The program on a server whose network falls silent (a cable pulled, a machine asleep): packets
// dropped, not a peer that stops reading, in a network namespace of the test's own (SilentNetwork).
// A save ends within seconds with the usual message and keeps what was typed, the window's other
// calls end as soon, and the program's end never waits on the network.
#include "app/Startup.h"
#include "records/dataset/QueryDataSet.h"
#include "records/engines/RegisterLocation.h"
#include "records/engines/ServerAddress.h"
#include "records/engines/ServerStop.h"
#include "records/engines/ServerWait.h"
#include "records/journal/Journal.h"
#include "records/Unit3.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"
#include "tests/Clerk.h"
#include "tests/SilentNetwork.h"
#include "tests/TestMain.h"
#include "ui/Unit1.h"
#include "ui/WaitCursor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <QSqlQuery>

#include <libpq-fe.h>

#include <future>
#include <memory>
#include <thread>

namespace {

const QString table = QStringLiteral("\"ИформацияОСтуденте\"");
const QString surname = QStringLiteral("ФамилияСТ");
// What a save or a read on a silent network may take: the program's bound is about 15 s.
constexpr qint64 silentCallLimit = 20000;
const QString lost = QStringLiteral("Связь с сервером базы данных прервалась");

// The milliseconds `work` takes, and the message of the error it ends with ("<no error>").
template <typename Work>
std::pair<qint64, QString> timed(Work work)
{
    QElapsedTimer timer;
    timer.start();
    const QString message = errorOf(work);
    return {timer.elapsed(), message};
}

// The program's windows and store on `target`, as start-up makes them; ended by end() or at the latest
// when this goes, and the target set back to the file.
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
    ~ProgramOnTarget() { end(); }
    ProgramOnTarget(const ProgramOnTarget &) = delete;
    ProgramOnTarget &operator=(const ProgramOnTarget &) = delete;
    // What the program's end does after its event loop; the milliseconds it took.
    qint64 end()
    {
        QElapsedTimer timer;
        timer.start();
        if (!m_ended)
            Startup::destroyInstances();
        m_ended = true;
        RegisterLocation::setTarget(RegisterLocation::defaultFileName);
        return timer.elapsed();
    }

private:
    bool m_ended = false;
};

}  // namespace

class NetworkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SilentNetwork> network;

    TestServer &server() { return network->server(); }
    QString threeStudents()
    {
        const QString uri = server().createStudentDatabase();
        server().exec(uri, QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\", \"Группа\") VALUES "
                                          "('Иванов', 'ПИ-21'), ('Петров', 'ЭК-22'), ('Сидорова', NULL)").arg(table));
        return uri;
    }
    QString surnameOf(const QString &uri, int key)
    {
        return server().value(uri, QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = %2").arg(table).arg(key));
    }

    void verifyCallEnds(const QString &call)
    {
        const QString uri = threeStudents();
        Clerk clerk(uri);
        QueryDataSet query(QStringLiteral("ADOQuery1"));
        query.setConnection(&clerk.connection);
        query.setSql(StudentRecord::selectByKey(2));
        const Journal journal(clerk.connection);
        network->silence();
        const auto [elapsed, message] = timed([&] {
            if (call == QLatin1String("delete")) {
                clerk.students.deleteRecord();
            } else if (call == QLatin1String("insert")) {
                clerk.students.insert();
                clerk.students.setFieldValue(surname, QStringLiteral("Новикова"));
                clerk.students.post();
            } else if (call == QLatin1String("read again")) {
                clerk.students.reread();
            } else if (call == QLatin1String("print query")) {
                query.open();
            } else {
                journal.history(1);
            }
        });
        qInfo("%s on a silent network ended after %lld ms", qPrintable(call), elapsed);
        QVERIFY2(elapsed < silentCallLimit, qPrintable(QString::number(elapsed)));
        QVERIFY2(message.startsWith(lost), qPrintable(message));
        network->speak();
        QCOMPARE(server().value(uri, QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringLiteral("3"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = TestServer::missingPrograms(); !missing.isEmpty())
            SKIP_WITHOUT_FIXTURE(qPrintable(missing));
        if (const QString unavailable = SilentNetwork::unavailable(); !unavailable.isEmpty())
            SKIP_WITHOUT_FIXTURE(qPrintable(unavailable));
        network = std::make_unique<SilentNetwork>();
    }
    void cleanupTestCase() { network.reset(); }
    void cleanup()
    {
        if (network && network->isSilent())
            network->speak();
    }

    // The fixture itself: while silent, nothing reaches the server and nothing comes back.
    void silenceIsReal()
    {
        const QString uri = threeStudents();
        network->silence();
        Connection connection(QStringLiteral("silent-open"));
        const auto [elapsed, message] = timed([&] { connection.open(uri + QStringLiteral("&connect_timeout=2")); });
        QVERIFY2(message.startsWith(QStringLiteral("Не удаётся подключиться к базе данных")), qPrintable(message));
        QVERIFY2(elapsed >= 1500 && elapsed < 5000, qPrintable(QString::number(elapsed)));
        network->speak();
        connection.open(uri);
        QVERIFY(connection.isOpen());
    }

    // A save on a session whose network fell silent ends within the bound, says the connection was
    // lost, keeps the typed values; once the network is back, saving again writes them, once.
    void saveOnASilentNetworkEndsAndKeepsTheChange()
    {
        const QString uri = threeStudents();
        Clerk clerk(uri);
        network->silence();
        clerk.change(surname, QStringLiteral("Иванова"));
        const auto [elapsed, message] = timed([&] { clerk.students.post(); });
        qInfo("the save on a silent network ended after %lld ms", elapsed);
        QVERIFY2(elapsed < silentCallLimit, qPrintable(QString::number(elapsed)));
        QVERIFY2(message.startsWith(lost), qPrintable(message));
        QCOMPARE(clerk.students.state(), DataSetState::Edit);
        QCOMPARE(clerk.current(), QStringLiteral("Иванова"));
        // Saving again while still silent ends within the bound as well.
        const auto [again, againMessage] = timed([&] { clerk.students.post(); });
        qInfo("the save again ended after %lld ms", again);
        QVERIFY2(again < silentCallLimit, qPrintable(QString::number(again)));
        QVERIFY2(againMessage.startsWith(lost), qPrintable(againMessage));
        QCOMPARE(clerk.current(), QStringLiteral("Иванова"));
        network->speak();
        clerk.students.post();
        QCOMPARE(clerk.students.state(), DataSetState::Browse);
        QCOMPARE(surnameOf(uri, 1), QStringLiteral("Иванова"));
        QCOMPARE(server().value(uri, QStringLiteral("SELECT count(*) FROM \"Журнал\" WHERE \"Код\" = 1 AND \"Действие\" = 'update'")),
                 QStringLiteral("1"));
    }

    // The window thread's other calls on the server end as soon, in the same words. One test
    // function each: QtTest's time limit is for a function with all its rows.
    void deleteOnASilentNetworkEnds() { verifyCallEnds(QStringLiteral("delete")); }
    void insertOnASilentNetworkEnds() { verifyCallEnds(QStringLiteral("insert")); }
    void readingAgainOnASilentNetworkEnds() { verifyCallEnds(QStringLiteral("read again")); }
    void printQueryOnASilentNetworkEnds() { verifyCallEnds(QStringLiteral("print query")); }
    void historyOnASilentNetworkEnds() { verifyCallEnds(QStringLiteral("history")); }

    // The program's end after its event loop does not wait on a silent network: at once after the
    // network fell silent, and once the sessions have found it silent and try to connect again.
    void programEndsAtOnceOnAJustSilentNetwork()
    {
        ProgramOnTarget program(threeStudents());
        QTest::qWait(500);  // the live list's sessions are open
        network->silence();
        const qint64 elapsed = program.end();
        qInfo("the program's end took %lld ms", elapsed);
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    }
    void programEndsAtOnceWhileConnectingOnASilentNetwork()
    {
        ProgramOnTarget program(threeStudents());
        QTest::qWait(500);
        network->silence();
        // The change notices' session finds the network silent (keepalives, about 15 s), then tries
        // to connect again; the end comes while it does.
        QVERIFY2(QTest::qWaitFor([&] { return network->isConnecting(); }, 40000), "no session tried to connect again");
        const qint64 elapsed = program.end();
        qInfo("the program's end took %lld ms", elapsed);
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    }

    // A call of the window's thread that waits for the server longer than half a second shows
    // the wait cursor until it ends; a quick one does not.
    void slowCallShowsTheWaitCursor()
    {
        ProgramOnTarget program(threeStudents());
        TableDataSet &students = DataModule3->TInfSt;
        const int before = WaitCursor::timesShown();
        students.edit();
        students.setFieldValue(surname, QStringLiteral("Иванова"));
        students.post();  // quick: the network speaks
        QCOMPARE(WaitCursor::timesShown(), before);
        QVERIFY(!QGuiApplication::overrideCursor());
        // Slow: the statement is sent again once the network speaks after 1.5 s.
        students.edit();
        students.setFieldValue(surname, QStringLiteral("Иванова-Петрова"));
        network->silenceFor(1500);
        QElapsedTimer timer;
        timer.start();
        students.post();
        QVERIFY2(timer.elapsed() > 1000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(WaitCursor::timesShown(), before + 1);
        QVERIFY(!QGuiApplication::overrideCursor());  // gone when the call ended
        QCOMPARE(students.state(), DataSetState::Browse);
    }

    // A worker's statement and connect on a silent network, ended at once by its stop from
    // another thread; a session Qt's driver runs a statement on, attached, as well.
    void stopEndsAWorkersStatementAtOnce()
    {
        const QString uri = threeStudents();
        ServerStop stop;
        PGconn *session = stop.connect(ServerAddress::connectOptions(uri, QStringLiteral("test")));
        QCOMPARE(PQstatus(session), CONNECTION_OK);
        network->silence();
        auto statement = std::async(std::launch::async, [&] {
            PGresult *result = ServerWait::execParams(session, "SELECT count(*) FROM pg_class", 0, nullptr);
            const bool failed = !result || PQresultStatus(result) != PGRES_TUPLES_OK;
            PQclear(result);
            return failed;
        });
        QCOMPARE(statement.wait_for(std::chrono::seconds(1)), std::future_status::timeout);  // waits
        QElapsedTimer timer;
        timer.start();
        stop.stop();
        QCOMPARE(statement.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        QVERIFY(statement.get());
        QCOMPARE(PQstatus(session), CONNECTION_BAD);
        stop.detach(session);
        PQfinish(session);
        qInfo("the statement ended %lld ms after the stop, and was closed", timer.elapsed());
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
        // Once stopped, no connect waits.
        timer.restart();
        QVERIFY(!stop.connect(ServerAddress::connectOptions(uri, QStringLiteral("test"))));
        QVERIFY(timer.elapsed() < 100);
    }
    void stopEndsAWorkersConnectAtOnce()
    {
        const QString uri = threeStudents();
        ServerStop stop;
        network->silence();
        auto connect = std::async(std::launch::async, [&] {
            return stop.connect(ServerAddress::connectOptions(uri, QStringLiteral("test")));
        });
        QCOMPARE(connect.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
        QElapsedTimer timer;
        timer.start();
        stop.stop();
        QCOMPARE(connect.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        QVERIFY(!connect.get());
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    }
    void stopEndsAStatementOfQtsDriverAtOnce()
    {
        const QString uri = threeStudents();
        ServerStop stop;
        std::promise<void> opened;
        auto statement = std::async(std::launch::async, [&] {
            // As the live list's reader: a connection of the worker's thread, attached.
            Connection connection(QStringLiteral("stopped-worker"));
            connection.open(uri);
            stop.attach(connection.serverHandle());
            opened.set_value();
            while (!network->isSilent())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            QSqlQuery query(connection.database());
            const bool ran = query.exec(QStringLiteral("SELECT count(*) FROM pg_class"));
            query = QSqlQuery();
            stop.detach(connection.serverHandle());
            connection.close();
            return ran;
        });
        opened.get_future().wait();
        network->silence();
        QCOMPARE(statement.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
        QElapsedTimer timer;
        timer.start();
        stop.stop();
        QCOMPARE(statement.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        QVERIFY(!statement.get());
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    }
};

// Each case waits out the network's bounds (15 s and more), some two minutes in all. QtTest 6.4's
// watchdog counts its limit for a function from the start of an earlier one when the next begins
// before its thread wakes up (seen here: from the first), so that the limit here is for the program:
// under CTest's 300 s, unless told otherwise.
int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "280000");
    return TestMain::run<QApplication, NetworkTest>(argc, argv);
}
#include "test_network.moc"
