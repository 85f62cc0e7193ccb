// The journal of changes on a file and on a server the test starts itself: every kind of change
// with its values and author, writes by other programs, the clerks' rights, deleted students
// brought back, a bulk fill as one entry, and a register made before the journal.
#include "records/Connection.h"
#include "records/Journal.h"
#include "records/JournalSchema.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"
#include "tests/Clerk.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/TestServer.h"
#include "tests/ToolProcess.h"
#include "tools/DemoStudents.h"

#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QString table = QStringLiteral("\"ИформацияОСтуденте\"");
const QString surname = QStringLiteral("ФамилияСТ");
const QString name = QStringLiteral("ИмяСТ");
const QString group = QStringLiteral("Группа");

std::vector<JournalEntry> historyOf(const QString &target, std::optional<qint64> key = std::nullopt)
{
    Connection connection(QStringLiteral("reader"));
    connection.open(target);
    return Journal(connection).history(key);
}

std::vector<JournalValue> valuesOf(std::initializer_list<JournalValue> values)
{
    return values;
}

QString describe(const std::vector<JournalValue> &values)
{
    QStringList text;
    for (const JournalValue &value : values)
        text << QStringLiteral("%1: %2 -> %3").arg(value.field, value.before.value_or(QStringLiteral("(none)")),
                                                    value.after.value_or(QStringLiteral("(none)")));
    return text.join(QStringLiteral("; "));
}

// What makes a register one of an earlier version: the student table alone.
QStringList journalRemoval(bool onServer)
{
    QStringList statements;
    if (onServer) {
        statements << QStringLiteral("DROP TRIGGER \"Журнал\" ON %1").arg(table)
                   << QStringLiteral("DROP FUNCTION \"Журнал_записать\"()");
    } else {
        for (const char *trigger : {"Журнал_добавление", "Журнал_изменение", "Журнал_удаление"})
            statements << QStringLiteral("DROP TRIGGER \"%1\"").arg(QString::fromUtf8(trigger));
        statements << QStringLiteral("DROP TABLE \"ЖурналАвтор\"");
    }
    return statements << QStringLiteral("DROP TABLE \"Журнал\"") << QStringLiteral("DROP TABLE \"ЖурналЗначения\"");
}

}  // namespace

// Skips a case on the server where the server programs are missing.
#define REQUIRE_ENGINE()                                                                                              \
    do {                                                                                                               \
        QFETCH(bool, onServer);                                                                                        \
        if (onServer && !server)                                                                                       \
            SKIP_WITHOUT_FIXTURE(qPrintable(TestServer::missingPrograms()));                                          \
    } while (false)

class JournalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;
    std::unique_ptr<TestDatabase> file;

    // A new empty register on the engine the case's row names (REQUIRE_ENGINE first), and the author its program's writes get.
    QString newRegister(QString *author = nullptr)
    {
        QFETCH(bool, onServer);
        if (onServer) {
            if (author)
                *author = QStringLiteral("postgres");
            return server->createStudentDatabase();
        }
        file = std::make_unique<TestDatabase>();
        if (author)
            *author = JournalSchema::accountName();
        return file->path();
    }
    // Runs a statement on the register through a session of its own.
    void exec(const QString &target, const QString &sql)
    {
        if (target.startsWith(QLatin1String("postgresql:")))
            server->exec(target, sql);
        else
            file->exec(sql);
    }
    void bothEngines()
    {
        QTest::addColumn<bool>("onServer");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (TestServer::missingPrograms().isEmpty())
            server = std::make_unique<TestServer>();
    }
    void cleanupTestCase() { server.reset(); }
    void cleanup() { file.reset(); }

    void eachChangeIsRecordedWithItsValuesAndAuthor_data() { bothEngines(); }
    void eachChangeIsRecordedWithItsValuesAndAuthor()
    {
        REQUIRE_ENGINE();
        QString author;
        const QString target = newRegister(&author);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        qint64 key = 0;
        {
            Clerk clerk(target);
            clerk.students.append();
            clerk.students.setFieldValue(surname, QStringLiteral("Иванова"));
            clerk.students.setFieldValue(name, QString());  // empty text, not no value
            clerk.students.setFieldValue(group, QStringLiteral("ПИ-21"));
            clerk.students.post();
            key = clerk.current(StudentRecord::keyField).toLongLong();
            clerk.change(surname, QStringLiteral("Петрова"));
            clerk.students.setFieldValue(group, QStringLiteral("ПИ-22'\"; --"));
            clerk.students.post();
            clerk.students.deleteRecord();
        }
        const std::vector<JournalEntry> history = historyOf(target, key);
        QCOMPARE(history.size(), std::size_t(3));
        const JournalAction actions[] = {JournalAction::Insert, JournalAction::Update, JournalAction::Delete};
        const std::vector<JournalValue> values[] = {
            valuesOf({{surname, {}, QStringLiteral("Иванова")}, {name, {}, QString()}, {group, {}, QStringLiteral("ПИ-21")}}),
            valuesOf({{surname, QStringLiteral("Иванова"), QStringLiteral("Петрова")},
                      {group, QStringLiteral("ПИ-21"), QStringLiteral("ПИ-22'\"; --")}}),
            valuesOf({{surname, QStringLiteral("Петрова"), {}}, {name, QString(), {}}, {group, QStringLiteral("ПИ-22'\"; --"), {}}}),
        };
        for (std::size_t i = 0; i < history.size(); ++i) {
            const JournalEntry &entry = history[i];
            QCOMPARE(entry.action, actions[i]);
            QCOMPARE(entry.key, std::optional<qint64>(key));
            QCOMPARE(entry.author, std::optional<QString>(author));
            QVERIFY2(entry.time >= start && entry.time <= QDateTime::currentDateTimeUtc(), qPrintable(entry.time.toString()));
            QCOMPARE(entry.time.timeSpec(), Qt::UTC);
            QVERIFY2(entry.values == values[i], qPrintable(describe(entry.values)));
            // Empty text stays apart from no value.
            if (i != 1)
                QVERIFY(!entry.values[1].before.value_or(entry.values[1].after.value_or(QStringLiteral("x"))).isNull());
        }
    }

    // The file's other programs are recorded without an author, and their writes go through
    // while this program has the file open; the server records whoever wrote.
    void anotherProgramsWriteIsRecorded_data() { bothEngines(); }
    void anotherProgramsWriteIsRecorded()
    {
        REQUIRE_ENGINE();
        QFETCH(bool, onServer);
        const QString target = newRegister();
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (7, 'Сидоров')").arg(table));
        Clerk open(target);  // the program keeps the register open meanwhile
        const QString update = QStringLiteral("UPDATE %1 SET \"ФамилияСТ\" = 'Сидоренко' WHERE \"Код\" = 7").arg(table);
        const QString program = onServer ? QStringLiteral("psql") : QStringLiteral("sqlite3");
        if (QStandardPaths::findExecutable(program).isEmpty())
            SKIP_WITHOUT_FIXTURE(qPrintable(program + QStringLiteral(" is not installed (scripts/setup.sh installs it)")));
        const ToolRun run = onServer ? runProgram(program, QDir::tempPath(), {QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                                             QStringLiteral("-d"), target, QStringLiteral("-c"), update})
                                     : runProgram(program, QDir::tempPath(), {target, update});
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), qPrintable(run.err));
        const std::vector<JournalEntry> history = historyOf(target, 7);
        QCOMPARE(history.size(), std::size_t(2));
        QCOMPARE(history[1].action, JournalAction::Update);
        QCOMPARE(history[1].author, onServer ? std::optional<QString>(QStringLiteral("postgres")) : std::nullopt);
        QVERIFY(history[1].values == valuesOf({{surname, QStringLiteral("Сидоров"), QStringLiteral("Сидоренко")}}));
    }

    // A clerk writes the table, and the journal records it in the clerk's name; the clerk may
    // read the journal once granted, and change none of it.
    void clerksCannotChangeTheJournal()
    {
        if (!server)
            SKIP_WITHOUT_FIXTURE(qPrintable(TestServer::missingPrograms()));
        const QString target = server->createStudentDatabase();
        server->exec(target, QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'clerk1') "
                                            "THEN CREATE ROLE clerk1 LOGIN; END IF; END $$"));
        server->exec(target, QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO clerk1").arg(table));
        const QString asClerk = QString(target).replace(QStringLiteral("user=postgres"), QStringLiteral("user=clerk1"));
        {
            Clerk clerk(asClerk);
            clerk.students.append();
            clerk.students.setFieldValue(surname, QStringLiteral("Клеркова"));
            clerk.students.post();
            // Without the grant the journal is not the clerk's to read.
            QVERIFY(errorOf([&] { Journal(clerk.connection).history(); }).contains(QStringLiteral("permission denied")));
        }
        server->exec(target, QStringLiteral("GRANT SELECT ON \"Журнал\", \"ЖурналЗначения\" TO clerk1"));
        Clerk clerk(asClerk);
        const std::vector<JournalEntry> history = Journal(clerk.connection).history();
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history[0].author, std::optional<QString>(QStringLiteral("clerk1")));
        const QStringList tampering{
            QStringLiteral("UPDATE \"Журнал\" SET \"Автор\" = 'кто-то'"),
            QStringLiteral("DELETE FROM \"Журнал\""),
            QStringLiteral("DELETE FROM \"ЖурналЗначения\""),
            QStringLiteral("UPDATE \"ЖурналЗначения\" SET \"После\" = 'x'"),
            QStringLiteral("INSERT INTO \"Журнал\" (\"Автор\", \"Действие\") VALUES ('кто-то', 'insert')"),
            QStringLiteral("TRUNCATE \"Журнал\""),
            QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER \"Журнал\"").arg(table),
            QStringLiteral("DROP TRIGGER \"Журнал\" ON %1").arg(table),
            QStringLiteral("CREATE OR REPLACE FUNCTION \"Журнал_записать\"() RETURNS trigger LANGUAGE sql AS 'SELECT NULL'"),
        };
        for (const QString &sql : tampering) {
            QSqlQuery query(clerk.connection.database());
            QVERIFY2(!query.exec(sql), qPrintable(sql));
        }
        QCOMPARE(Journal(clerk.connection).history().size(), std::size_t(1));
        QCOMPARE(server->value(target, QStringLiteral("SELECT \"Автор\" FROM \"Журнал\"")), QStringLiteral("clerk1"));
    }

    void deletedStudentComesBackWithEveryValue_data() { bothEngines(); }
    void deletedStudentComesBackWithEveryValue()
    {
        REQUIRE_ENGINE();
        const QString target = newRegister();
        const QStringList demo = DemoStudents::student(3);
        QStringList columns{StudentRecord::keyField}, marks{QStringLiteral("41")};
        for (int i = 1; i < int(StudentRecord::fields.size()); ++i) {
            columns << Schema::quoted(StudentRecord::fieldName(i));
            marks << (demo[i - 1].isNull() ? QStringLiteral("NULL") : u'\'' + demo[i - 1] + u'\'');
        }
        exec(target, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(u','), marks.join(u',')));
        std::vector<std::optional<QString>> before;
        {
            Clerk clerk(target);
            for (int field = 0; field < clerk.students.fieldCount(); ++field)
                before.push_back(clerk.students.currentValue(field));
            clerk.students.deleteRecord();
        }
        Connection connection(QStringLiteral("journal"));
        connection.open(target);
        const Journal journal(connection);
        const std::vector<DeletedStudent> deleted = journal.deleted();
        QCOMPARE(deleted.size(), std::size_t(1));
        QCOMPARE(deleted[0].key, 41);
        QCOMPARE(deleted[0].surname, std::optional<QString>(demo[0]));
        QCOMPARE(deleted[0].name, std::optional<QString>(demo[1]));
        QCOMPARE(deleted[0].group, std::optional<QString>(demo[15]));

        journal.undelete(41);
        QVERIFY(journal.deleted().empty());
        {
            Clerk clerk(target);
            QCOMPARE(clerk.students.recordCount(), 1);
            for (int field = 0; field < clerk.students.fieldCount(); ++field)
                QCOMPARE(clerk.students.currentValue(field), before[std::size_t(field)]);
        }
        QCOMPARE(journal.history(41).back().action, JournalAction::Insert);
        QVERIFY(errorOf([&] { journal.undelete(41); }).contains(QStringLiteral("не числится среди удалённых")));

        // Deleted again, and a record with its key written meanwhile: the return is refused.
        exec(target, QStringLiteral("DELETE FROM %1").arg(table));
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (41, 'Другой')").arg(table));
        QCOMPARE(journal.deleted().size(), std::size_t(0));
        exec(target, QStringLiteral("DELETE FROM \"Журнал\" WHERE \"Действие\" = 'insert'"));
        QCOMPARE(journal.deleted().size(), std::size_t(1));
        QCOMPARE(errorOf([&] { journal.undelete(41); }),
                 QStringLiteral("Запись с кодом 41 не восстановлена: в базе данных снова есть запись с этим кодом"));
    }

    // A bulk fill is one entry, not one per record.
    void bulkFillIsOneEntry_data() { bothEngines(); }
    void bulkFillIsOneEntry()
    {
        REQUIRE_ENGINE();
        QFETCH(bool, onServer);
        TestDatabase source;
        source.insertDemo(25);
        QString target = source.path();
        if (onServer) {
            target = server->createDatabase();
            const ToolRun copy = runTool(source.folder(), {QStringLiteral("copy"), source.path(), target});
            QVERIFY2(copy.exitCode == 0, qPrintable(copy.err));
        } else {
            target = source.folder() + QStringLiteral("/demo.mdb");
            const ToolRun demo = runTool(source.folder(), {QStringLiteral("demo"), target, QStringLiteral("25")});
            QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));
        }
        const std::vector<JournalEntry> history = historyOf(target);
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history[0].action, JournalAction::Fill);
        QVERIFY2(history[0].note.contains(QStringLiteral("загружено записей: 25 из ")), qPrintable(history[0].note));
        QVERIFY(history[0].values.empty());
        // The triggers are back after the fill.
        Clerk clerk(target);
        clerk.students.deleteRecord();
        QCOMPARE(historyOf(target).size(), std::size_t(2));
    }

    void oldRegisterGetsItsJournal_data() { bothEngines(); }
    void oldRegisterGetsItsJournal()
    {
        REQUIRE_ENGINE();
        QFETCH(bool, onServer);
        const QString target = newRegister();
        QStringList setUp = journalRemoval(onServer)
            << QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (5, 'Старый')").arg(table);
        if (onServer)
            setUp << QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'clerk2') "
                                    "THEN CREATE ROLE clerk2 LOGIN; END IF; END $$")
                  << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO clerk2").arg(table);
        // On the server in one session, which found the journal there when it opened.
        if (onServer)
            exec(target, setUp.join(QStringLiteral(";\n")));
        else
            for (const QString &sql : setUp)
                exec(target, sql);
        if (onServer) {
            // A clerk's session leaves it to the owner, and works as before.
            Clerk clerk(QString(target).replace(QStringLiteral("user=postgres"), QStringLiteral("user=clerk2")));
            QCOMPARE(clerk.current(), QStringLiteral("Старый"));
            QSqlQuery journal(clerk.connection.database());
            QVERIFY(journal.exec(QStringLiteral("SELECT to_regclass('\"Журнал\"') IS NULL")) && journal.next());
            QVERIFY(journal.value(0).toBool());
        } else {
            // A file the program may only read opens without one.
            file->makeReadOnly();
            {
                AsAnotherAccount reader;
                Clerk clerk(target);
                QVERIFY(clerk.connection.isReadOnly());
                QCOMPARE(clerk.current(), QStringLiteral("Старый"));
                QVERIFY(errorOf([&] { Journal(clerk.connection).history(); }).contains(QStringLiteral("нет журнала изменений")));
            }
            QFile::setPermissions(file->folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
        {
            Clerk clerk(target);
            QCOMPARE(clerk.current(), QStringLiteral("Старый"));
            QVERIFY(historyOf(target).empty());
            clerk.change(surname, QStringLiteral("Новый"));
            clerk.students.post();
        }
        const std::vector<JournalEntry> history = historyOf(target, 5);
        QCOMPARE(history.size(), std::size_t(1));
        QVERIFY(history[0].values == valuesOf({{surname, QStringLiteral("Старый"), QStringLiteral("Новый")}}));
    }
};

TEST_GUILESS_MAIN(JournalTest)
#include "test_journal.moc"
