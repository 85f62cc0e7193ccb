// The act of destruction an institution files, on a file and on a server the test starts itself:
// the institution kept in the register.
#include "records/engines/Connection.h"
#include "records/journal/Organization.h"
#include "records/StudentRecord.h"
#include "tests/Clerk.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/TestServer.h"
#include "tests/ToolProcess.h"

#include <QDir>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString table = QStringLiteral("\"ИформацияОСтуденте\"");

// A register for one case, on the engine its row names.
struct Register {
    QString target;
    bool onServer = false;
    TestServer *server = nullptr;
    std::unique_ptr<TestDatabase> file;

    void exec(const QString &sql) const
    {
        if (onServer)
            server->exec(target, sql);
        else
            file->exec(sql);
    }
    QString value(const QString &sql) const { return onServer ? server->value(target, sql) : file->value(sql); }
    // The same register as the role `role`, made a clerk with the table's rights.
    QString asClerk(const QString &role) const
    {
        exec(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') "
                            "THEN CREATE ROLE %1 LOGIN; END IF; END $$").arg(role));
        exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(table, role));
        return QString(target).replace(QStringLiteral("user=postgres"), QStringLiteral("user=") + role);
    }
};

}  // namespace

class ErasureTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;

    // A new register with the journal on the engine the case's row names; the case is skipped
    // where the server programs are missing.
    Register newRegister()
    {
        QFETCH(bool, onServer);
        Register made;
        made.onServer = onServer;
        if (onServer) {
            made.server = server.get();
            made.target = server->createStudentDatabase();
        } else {
            made.file = std::make_unique<TestDatabase>();
            made.target = made.file->path();
        }
        return made;
    }
    void bothEngines()
    {
        QTest::addColumn<bool>("onServer");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }
    void requireEngine()
    {
        QFETCH(bool, onServer);
        if (onServer && !server)
            SKIP_WITHOUT_FIXTURE(qPrintable(TestServer::missingPrograms()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (TestServer::missingPrograms().isEmpty())
            server = std::make_unique<TestServer>();
    }
    void cleanupTestCase() { server.reset(); }

    // The institution is kept in a settings table beside the student table, which keeps exactly
    // its fields, in a register of an earlier version too; the tool prints and sets it.
    void organizationIsKeptInTheRegister_data() { bothEngines(); }
    void organizationIsKeptInTheRegister()
    {
        requireEngine();
        const Register r = newRegister();
        // As an earlier version made it: the tables come with the first open for writing.
        r.exec(QStringLiteral("DROP TABLE \"Настройки\""));
        QTemporaryDir folder;
        const ToolRun unset = runTool(folder.path(), {QStringLiteral("organization"), r.target});
        QCOMPARE(unset.exitCode, 0);
        QVERIFY2(unset.out.contains(QStringLiteral("не заданы")), qPrintable(unset.out));
        for (const QString &name : {QStringLiteral("Колледж № 1"), QStringLiteral("ГБПОУ «Колледж связи № 54»")}) {
            const ToolRun set = runTool(folder.path(), {QStringLiteral("organization"), r.target, name + u' ',
                                                        QStringLiteral("г. Москва, ул. Садовая, д. 1")});
            QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        }
        QCOMPARE(runTool(folder.path(), {QStringLiteral("organization"), r.target}).out,
                 QStringLiteral("Организация: ГБПОУ «Колледж связи № 54»\nАдрес: г. Москва, ул. Садовая, д. 1\n"));
        const ToolRun empty = runTool(folder.path(), {QStringLiteral("organization"), r.target, QStringLiteral("Колледж"), QStringLiteral(" ")});
        QCOMPARE(empty.exitCode, 1);
        QVERIFY2(empty.err.contains(QStringLiteral("Укажите и название организации, и её адрес")), qPrintable(empty.err));
        QCOMPARE(runTool(folder.path(), {QStringLiteral("organization"), r.target, QStringLiteral("Колледж")}).exitCode, 2);
        const QString columns = r.onServer
            ? r.value(QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_name = 'ИформацияОСтуденте'"))
            : r.value(QStringLiteral("SELECT count(*) FROM pragma_table_info('ИформацияОСтуденте')"));
        QCOMPARE(columns.toInt(), int(StudentRecord::fields.size()));
    }

    // On a server every clerk and the read-only role read the institution; only the register's
    // owner changes it.
    void onlyTheOwnerChangesTheOrganization()
    {
        if (!server)
            SKIP_WITHOUT_FIXTURE(qPrintable(TestServer::missingPrograms()));
        Register r;
        r.onServer = true;
        r.server = server.get();
        r.target = server->createStudentDatabase();
        QTemporaryDir folder;
        QCOMPARE(runTool(folder.path(), {QStringLiteral("organization"), r.target, QStringLiteral("Колледж"), QStringLiteral("Москва")}).exitCode, 0);
        const QString clerk = r.asClerk(QStringLiteral("clerk1"));
        QCOMPARE(runTool(folder.path(), {QStringLiteral("organization"), clerk}).out,
                 QStringLiteral("Организация: Колледж\nАдрес: Москва\n"));
        const ToolRun refused = runTool(folder.path(), {QStringLiteral("organization"), clerk, QStringLiteral("Другой"), QStringLiteral("Тверь")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("может менять только владелец реестра (роль «postgres»)")), qPrintable(refused.err));
        Clerk session(clerk);
        QSqlQuery query(session.connection.database());
        QVERIFY(!query.exec(QStringLiteral("UPDATE \"Настройки\" SET \"Значение\" = 'Другой'")));
        QCOMPARE(OrganizationSettings::read(session.connection).name, QStringLiteral("Колледж"));
    }
};

TEST_GUILESS_MAIN(ErasureTest)
#include "test_erasure.moc"
