// Opening a large register: the first screenful at once, the rest read behind it on a thread of
// its own, and nothing answered from the part read so far.
#include "records/dataset/DataSource.h"
#include "records/engines/Connection.h"
#include "records/engines/RegisterLocation.h"
#include "records/Unit3.h"
#include "records/UserFacingError.h"
#include "tests/BothEngines.h"
#include "tests/TestDatabase.h"

#include <QLocale>
#include <QtTest>

#include <functional>
#include <memory>
#include <numeric>
#include <set>

namespace {

const QString table = QStringLiteral("\"ИформацияОСтуденте\"");
const QString surname = QStringLiteral("ФамилияСТ");
const QString firstName = QStringLiteral("ИмяСТ");
const QString group = QStringLiteral("Группа");
constexpr int students = 60000;  // three parts of the rest after the first screen
constexpr int firstScreen = 500;

// The register of `students` students "Студент 1", … in groups "Г-0" to "Г-99", on a file or on
// a server; another program's statements run on it through a connection of their own.
class Register {
public:
    explicit Register(TestServer *server) : m_server(server)
    {
        if (server)
            m_uri = server->createStudentDatabase();
        exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                            "INSERT INTO %2 (\"ФамилияСТ\", \"Группа\") SELECT 'Студент ' || i, 'Г-' || (i % 100) FROM n")
                 .arg(students)
                 .arg(table));
        RegisterLocation::setTarget(server ? m_uri : m_file.path());
    }
    ~Register() { RegisterLocation::setTarget(RegisterLocation::defaultFileName); }

    void exec(const QString &sql)
    {
        if (m_server)
            m_server->exec(m_uri, sql);
        else
            m_file.exec(sql);
    }

private:
    TestServer *m_server;
    TestDatabase m_file;
    QString m_uri;
};

// Calls `inserted` each time rows join the view, and counts the views built anew.
class ViewLog : public DataLink {
public:
    explicit ViewLog(DataSource &source) : m_source(source) { source.addLink(this); }
    ~ViewLog() override { m_source.removeLink(this); }
    void sourceDestroyed() override {}
    void viewReset() override { ++resets; }
    void rowsInserted(int, int) override
    {
        if (inserted)
            inserted();
    }
    std::function<void()> inserted;
    int resets = 0;

private:
    DataSource &m_source;
};

// The keys of the view, in its order.
std::vector<qint64> keysShown(const TableDataSet &students)
{
    std::vector<qint64> keys;
    const int key = students.fieldIndex(QStringLiteral("Код"));
    for (int row = 0; row < students.recordCount(); ++row)
        keys.push_back(students.value(row, key)->toLongLong());
    return keys;
}

QString loaded(qint64 rows, qint64 of)
{
    const QLocale locale;
    return QStringLiteral("загружено %1 из %2").arg(locale.toString(rows), locale.toString(of));
}

}  // namespace

class OpeningTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;

private Q_SLOTS:
    void initTestCase()
    {
        if (TestServer::missingPrograms().isEmpty())
            server = std::make_unique<TestServer>();
    }
    void cleanupTestCase() { server.reset(); }

    // The list opens with its first screenful in key order; the rest joins behind it without a
    // view built anew, the current record and what is typed into it staying; the line under the
    // list tells how far the read has got, and goes once it is done.
    void theFirstScreenComesAtOnceAndTheRestJoinsBehind_data() { addEngineRows(); }
    void theFirstScreenComesAtOnceAndTheRestJoinsBehind()
    {
        REQUIRE_ENGINE(server);
        QFETCH(bool, onServer);
        Register place(onServer ? server.get() : nullptr);
        TDataModule3 store;
        QStringList statuses;
        store.setListStatusHandler([&](const QString &status) { statuses << status; });
        store.open();
        TableDataSet &list = store.TInfSt;
        ViewLog log(store.DSInfST);
        QCOMPARE(list.recordCount(), firstScreen);
        QVERIFY(!list.isWhole());
        QCOMPARE(keysShown(list).back(), qint64(firstScreen));
        QCOMPARE(store.listStatus(), QStringLiteral("загружено %1").arg(QLocale().toString(firstScreen)));
        list.moveTo(7);
        list.edit();
        list.setFieldValue(firstName, QStringLiteral("Печатается"));

        QTRY_VERIFY_WITH_TIMEOUT(list.isWhole(), 30000);
        std::vector<qint64> expected(students);
        std::iota(expected.begin(), expected.end(), 1);
        QCOMPARE(keysShown(list), expected);
        QCOMPARE(log.resets, 0);
        QCOMPARE(list.recNo(), 7);
        QCOMPARE(list.state(), DataSetState::Edit);
        QCOMPARE(list.currentValue(list.fieldIndex(firstName)), QStringLiteral("Печатается"));
        QVERIFY2(statuses.contains(loaded(firstScreen + 20000, students)), qPrintable(statuses.join(u'\n')));
        QCOMPARE(store.listStatus(), QString());
    }

    // Other programs' changes while the rest is read, to rows of the first screen, of a part taken
    // in and of parts not read yet, and a new student: each taken once, in its place.
    void changesElsewhereDuringTheReadAreNeitherLostNorDoubled_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<bool>("beforeAnyPart");
        for (const bool onServer : {false, true}) {
            const char *engine = onServer ? "server" : "file";
            QTest::addRow("%s, before the first part", engine) << onServer << true;
            QTest::addRow("%s, after the first part", engine) << onServer << false;
        }
    }
    void changesElsewhereDuringTheReadAreNeitherLostNorDoubled()
    {
        REQUIRE_ENGINE(server);
        QFETCH(bool, onServer);
        QFETCH(bool, beforeAnyPart);
        Register place(onServer ? server.get() : nullptr);
        TDataModule3 store;
        store.open();
        TableDataSet &list = store.TInfSt;
        const auto change = [&] {
            place.exec(QStringLiteral("UPDATE %1 SET \"ИмяСТ\" = 'другое' WHERE \"Код\" IN (3, 10000, 50000)").arg(table));
            place.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" IN (2, 40000)").arg(table));
            place.exec(QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\") VALUES ('Новый')").arg(table));
        };
        ViewLog log(store.DSInfST);
        bool changed = false;
        if (beforeAnyPart)
            change();
        else
            log.inserted = [&] {
                if (!std::exchange(changed, true))
                    change();
            };

        QTRY_VERIFY_WITH_TIMEOUT(list.isWhole(), 30000);
        const int name = list.fieldIndex(firstName);
        const auto valueOf = [&](qint64 key) {
            const std::vector<qint64> keys = keysShown(list);
            const auto found = std::find(keys.begin(), keys.end(), key);
            return found == keys.end() ? QStringLiteral("<none>") : list.value(int(found - keys.begin()), name).value_or(QString());
        };
        QTRY_COMPARE(valueOf(3), QStringLiteral("другое"));
        QTRY_COMPARE(list.recordCount(), students - 1);
        const std::vector<qint64> keys = keysShown(list);
        QVERIFY(std::is_sorted(keys.begin(), keys.end()));
        QCOMPARE(std::set<qint64>(keys.begin(), keys.end()).size(), keys.size());
        QCOMPARE(keys.back(), qint64(students + 1));
        for (const qint64 key : {10000, 50000})
            QCOMPARE(valueOf(key), QStringLiteral("другое"));
        for (const qint64 key : {2, 40000})
            QCOMPARE(valueOf(key), QStringLiteral("<none>"));
    }

    // Students this program adds while the rest is read are there once, and one it deletes again
    // does not come back with a part read before the delete.
    void ownWritesDuringTheReadStay()
    {
        Register place(nullptr);
        TDataModule3 store;
        store.open();
        TableDataSet &list = store.TInfSt;
        const auto add = [&](const QString &name) {
            list.append();
            list.setFieldValue(surname, name);
            list.post();
        };
        add(QStringLiteral("Оставленный"));
        add(QStringLiteral("Удалённый"));
        {
            // Every part read meanwhile held back, as while a question about the current record is open.
            const auto holding = list.askingAboutCurrent();
            QTest::qWait(1500);
            list.deleteRecord();
        }
        QTRY_VERIFY_WITH_TIMEOUT(list.isWhole(), 30000);
        QCOMPARE(list.recordCount(), students + 1);
        const std::vector<qint64> keys = keysShown(list);
        QCOMPARE(std::set<qint64>(keys.begin(), keys.end()).size(), keys.size());
        QStringList added;
        for (int row = 0; row < list.recordCount(); ++row)
            if (!list.value(row, list.fieldIndex(surname))->startsWith(QStringLiteral("Студент")))
                added << *list.value(row, list.fieldIndex(surname));
        QCOMPARE(added, QStringList{QStringLiteral("Оставленный")});
    }

    // Right after the open, before any more rows have come, what answers for the whole register
    // answers for all of it.
    void wholeRegisterActionsWaitForTheRest_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::newRow("search") << QStringLiteral("locate") << QStringLiteral("59999");
        QTest::newRow("find") << QStringLiteral("find") << QStringLiteral("59998");
        QTest::newRow("filter") << QStringLiteral("filter") << QStringLiteral("600");
        QTest::newRow("order") << QStringLiteral("order") << QStringLiteral("Г-99");
        QTest::newRow("last") << QStringLiteral("last") << QStringLiteral("60000");
    }
    void wholeRegisterActionsWaitForTheRest()
    {
        QFETCH(QString, action);
        QFETCH(QString, expected);
        Register place(nullptr);
        TDataModule3 store;
        store.open();
        TableDataSet &list = store.TInfSt;
        QVERIFY(!list.isWhole());
        QString answer;
        if (action == QStringLiteral("locate")) {
            QVERIFY(list.locate(surname, QStringLiteral("Студент 59999")));
            answer = list.fieldAsText(QStringLiteral("Код"));
        } else if (action == QStringLiteral("find")) {
            QVERIFY(list.find(QStringLiteral("Студент 59998"), TableDataSet::Direction::Forward));
            answer = list.fieldAsText(QStringLiteral("Код"));
        } else if (action == QStringLiteral("filter")) {
            list.setFilter(QStringLiteral("Группа='Г-7'"));
            answer = QString::number(list.recordCount());
        } else if (action == QStringLiteral("order")) {
            list.setOrder(list.fieldIndex(group), false);
            QCOMPARE(list.recordCount(), students);
            answer = list.value(students - 1, list.fieldIndex(group)).value_or(QString());
        } else {
            list.last();
            answer = list.fieldAsText(QStringLiteral("Код"));
        }
        QCOMPARE(answer, expected);
        QVERIFY(list.isWhole());
    }

    // A table opened with its first rows on a connection that nothing reads the rest on reads the
    // whole table itself when asked for the whole register.
    void withNobodyReadingTheRestTheTableReadsItWhole()
    {
        Register place(nullptr);
        Connection connection(QStringLiteral("alone"));
        connection.open(RegisterLocation::target());
        TableDataSet list(QStringLiteral("TInfSt"));
        list.setConnection(&connection);
        list.setTableName(QStringLiteral("ИформацияОСтуденте"));
        list.openFirstRows(firstScreen);
        QCOMPARE(list.recordCount(), firstScreen);
        QVERIFY(list.locate(surname, QStringLiteral("Студент 59999")));
        QCOMPARE(list.recordCount(), students);
    }

    // A wait the user stops changes nothing: the current record and what is typed into it stay,
    // and the rest is read all the same.
    void aStoppedWaitLeavesTheListAsItWas()
    {
        Register place(nullptr);
        TDataModule3 store;
        class Refused : public WorkProgress {
            bool proceed(qint64, qint64) override { return false; }
        };
        store.setWaitProgress([] { return std::make_unique<Refused>(); });
        store.open();
        TableDataSet &list = store.TInfSt;
        list.moveTo(3);
        list.edit();
        list.setFieldValue(firstName, QStringLiteral("Печатается"));
        bool withdrawn = false;
        try {
            list.locate(surname, QStringLiteral("Студент 59999"));
        } catch (const ActionWithdrawn &) {
            withdrawn = true;
        }
        QVERIFY(withdrawn);
        QCOMPARE(list.recNo(), 3);
        QCOMPARE(list.state(), DataSetState::Edit);
        QCOMPARE(list.currentValue(list.fieldIndex(firstName)), QStringLiteral("Печатается"));
        QTRY_VERIFY_WITH_TIMEOUT(list.isWhole(), 30000);
        QCOMPARE(list.recordCount(), students);
    }
};

TEST_MAIN(OpeningTest)
#include "test_opening.moc"
