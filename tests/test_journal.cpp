// The journal of changes on a file and on a server the test starts itself: every kind of change
// with its values and author, writes by other programs, the clerks' rights, deleted students
// brought back, a bulk fill as one entry, and a register made before the journal.
#include "records/engines/Connection.h"
#include "records/journal/Journal.h"
#include "records/engines/JournalSchema.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"
#include "tests/BothEngines.h"
#include "tests/Clerk.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/TestServer.h"
#include "tests/ToolProcess.h"
#include "tools/DemoStudents.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>

#include <memory>

namespace {

// The table's name carries its own quotes because it is spliced into SQL through arg(). The three
// field names below are bare: they go to setFieldValue and change, and are compared with
// JournalValue::field. A raw statement that needs one of those fields writes it out with quotes.
const QString table = QStringLiteral("\"ИформацияОСтуденте\"");
const QString surname = QStringLiteral("ФамилияСТ");
const QString name = QStringLiteral("ИмяСТ");
const QString group = QStringLiteral("Группа");

// Opens a session of its own on each call, so it reads what is stored and not what a clerk's open
// session holds. Without a key it asks for the whole register's history. Callers take the newest
// entry from back(). The open is not a passive look: opening for writing can mend a damaged
// journal, which aGapInTheJournalIsRecorded relies on.
std::vector<JournalEntry> historyOf(const QString &target, std::optional<qint64> key = std::nullopt)
{
    Connection connection(QStringLiteral("reader"));
    connection.open(target);
    return Journal(connection).history(key);
}

// Gives a braced list its vector type, as == takes no braced list on its right side. The call's
// parentheses also keep the list's commas from splitting a QVERIFY argument.
std::vector<JournalValue> valuesOf(std::initializer_list<JournalValue> values)
{
    return values;
}

// Text for a failed comparison, such as "Группа: ПИ-21 -> ПИ-22". An absent value prints as
// (none), so it can be told from an empty text, which prints as nothing. The three strings go into
// one arg() call, so a "%1" inside a value is not replaced in turn.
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
        // The trigger goes before its function: PostgreSQL refuses to drop a function that a
        // trigger still depends on.
        statements << QStringLiteral("DROP TRIGGER \"Журнал\" ON %1").arg(table)
                   << QStringLiteral("DROP FUNCTION \"Журнал_записать\"()");
    } else {
        // SQLite's triggers are dropped by name before the tables they write to. One left behind
        // would name a missing table and fail the next write to the student table, such as the
        // insert oldRegisterGetsItsJournal makes right after these statements.
        for (const QString &trigger : TestDatabase::journalTriggers)
            statements << QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger);
        // The file has this table besides the two that both engines share. The server takes the
        // author from the login and needs no such table.
        statements << QStringLiteral("DROP TABLE \"ЖурналАвтор\"");
    }
    return statements << QStringLiteral("DROP TABLE \"Журнал\"") << QStringLiteral("DROP TABLE \"ЖурналЗначения\"");
}

// Every text the journal of `target` holds, its entries' notes and its values.
QString journalText(const QString &target)
{
    // Reads the tables with plain SQL and not through Journal, so that the erase tests see text
    // that is stored even if Journal would not show it. The NULLs pad the first query to three
    // columns, which lets one loop read both; a NULL becomes an empty string in the list.
    Connection connection(QStringLiteral("journal-text"));
    connection.open(target);
    QSqlQuery query(connection.database());
    QStringList texts;
    for (const char *sql : {"SELECT \"Описание\", NULL, NULL FROM \"Журнал\"",
                            "SELECT \"Поле\", \"До\", \"После\" FROM \"ЖурналЗначения\""}) {
        // A failed read must stop the run. If it returned less text instead, the checks that a
        // personal value is not in the journal would pass on nothing.
        if (!query.exec(QString::fromUtf8(sql)))
            qFatal("cannot read the journal: %s", qPrintable(query.lastError().text()));
        while (query.next())
            texts << query.value(0).toString() << query.value(1).toString() << query.value(2).toString();
    }
    return texts.join(u'\n');
}

// Skipping empty parts keeps the newline at the end of the tool's output from counting as a line.
// Empty output gives an empty list, so last() may be called on the result just where the tool has
// printed something.
QStringList linesOf(const QString &text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

// One server, if its programs are installed, serves the whole run, while a file register lives for
// one case. Most tests run once per engine: addEngineRows names the engine, REQUIRE_ENGINE checks
// that it is there, newRegister makes an empty register, and the test then writes through a Clerk,
// plain SQL or the command line tool and compares what historyOf reads back. Tests bound to one
// engine make their register themselves.
class JournalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;
    // Filled through newRegister for a file row and released by cleanup(). Tests that declare a
    // TestDatabase of their own leave it null, so they must call that object's exec and not the
    // helper below.
    std::unique_ptr<TestDatabase> file;

    // A new empty register on the engine the case's row names (REQUIRE_ENGINE first), and the author its program's writes get.
    QString newRegister(QString *author = nullptr)
    {
        // QFETCH reads the current data row, so this helper works just in tests whose data has an
        // "onServer" column. The tests with columns of their own, such as
        // destroyedRecordIsNeverWrittenBack, add it under the same name.
        QFETCH(bool, onServer);
        // The server knows the writer by the login, and the target logs in as postgres. A file has
        // no login, so the program's writes there carry the name that JournalSchema gives for the
        // account.
        if (author)
            *author = onServer ? QStringLiteral("postgres") : JournalSchema::accountName();
        return emptyRegister(server.get(), file);
    }
    // Runs a statement on the register through a session of its own.
    void exec(const QString &target, const QString &sql)
    {
        // The target's prefix picks the engine. In the file branch the target is not used further:
        // the statement runs on `file`, so a path to some other database must not be passed here.
        if (target.startsWith(QLatin1String("postgresql:")))
            server->exec(target, sql);
        else
            file->exec(sql);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without the server's programs `server` stays null. The tests for the server alone check
        // for that and skip, so the file cases still run on such a machine.
        if (TestServer::missingPrograms().isEmpty())
            server = std::make_unique<TestServer>();
    }
    void cleanupTestCase() { server.reset(); }
    // Qt Test calls this after each data row, also when the row failed, so no file register
    // reaches the next case.
    void cleanup() { file.reset(); }

    void eachChangeIsRecordedWithItsValuesAndAuthor_data() { addEngineRows(); }
    void eachChangeIsRecordedWithItsValuesAndAuthor()
    {
        REQUIRE_ENGINE(server);
        QString author;
        const QString target = newRegister(&author);
        // Set one second back, so that an entry whose time was cut to whole seconds does not seem
        // older than the test's start.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        qint64 key = 0;
        {
            // The clerk's session ends with this block, before the history is read. The key is
            // declared outside because the checks need it afterwards.
            Clerk clerk(target);
            clerk.students.append();
            clerk.students.setFieldValue(surname, QStringLiteral("Иванова"));
            clerk.students.setFieldValue(name, QString());  // empty text, not no value
            clerk.students.setFieldValue(group, QStringLiteral("ПИ-21"));
            clerk.students.post();
            // The key was not set by the clerk, so it can be read just after post() has stored the
            // record.
            key = clerk.current(StudentRecord::keyField).toLongLong();
            // change() leaves the record in editing, and the group set on the next line goes into
            // the same post(). The two changed fields must therefore come back as one Update entry
            // and not two.
            clerk.change(surname, QStringLiteral("Петрова"));
            // Both kinds of quote and an SQL comment mark: the value has to pass through the
            // program's statement and the journal as plain text, and be read back unchanged from
            // the Update and the Delete entry.
            clerk.students.setFieldValue(group, QStringLiteral("ПИ-22'\"; --"));
            clerk.students.post();
            clerk.students.deleteRecord();
        }
        const std::vector<JournalEntry> history = historyOf(target, key);
        QCOMPARE(history.size(), std::size_t(3));
        const JournalAction actions[] = {JournalAction::Insert, JournalAction::Update, JournalAction::Delete};
        // Expected values, oldest entry first. An insert lists the fields that were given a value,
        // with nothing before. An update lists just the changed fields, so the name is missing
        // there. A delete lists the last values with nothing after. Untouched fields such as the
        // address appear in none of them.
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
            // QString's == holds a null and an empty string equal, so this comparison alone would
            // accept a name that came back null. The isNull check that follows tells them apart.
            // It looks at index 1, which is the name in the insert and the delete; in the update
            // index 1 is the group, so that entry is passed over.
            QVERIFY2(entry.values == values[i], qPrintable(describe(entry.values)));
            // Empty text stays apart from no value.
            if (i != 1)
                QVERIFY(!entry.values[1].before.value_or(entry.values[1].after.value_or(QStringLiteral("x"))).isNull());
        }
    }

    // The file's other programs are recorded without an author, and their writes go through
    // while this program has the file open; the server records whoever wrote.
    void anotherProgramsWriteIsRecorded_data() { addEngineRows(); }
    void anotherProgramsWriteIsRecorded()
    {
        REQUIRE_ENGINE(server);
        QFETCH(bool, onServer);
        const QString target = newRegister();
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (7, 'Сидоров')").arg(table));
        // The point of this object is its lifetime: it holds the register open until the test
        // ends, so the write by the other program below meets a file already in use.
        Clerk open(target);  // the program keeps the register open meanwhile
        const QString update = QStringLiteral("UPDATE %1 SET \"ФамилияСТ\" = 'Сидоренко' WHERE \"Код\" = 7").arg(table);
        const QString program = onServer ? QStringLiteral("psql") : QStringLiteral("sqlite3");
        if (QStandardPaths::findExecutable(program).isEmpty())
            SKIP_WITHOUT_FIXTURE(qPrintable(program + QStringLiteral(" is not installed (scripts/setup.sh installs it)")));
        // Both programs take the target as it stands: psql as a connection string after -d,
        // sqlite3 as a path. Each runs the update in a process outside this program, so nothing
        // the program sets up in its own session can help the triggers.
        const ToolRun run = onServer ? runProgram(program, QDir::tempPath(), {QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                                             QStringLiteral("-d"), target, QStringLiteral("-c"), update})
                                     : runProgram(program, QDir::tempPath(), {target, update});
        // The error output must be empty as well as the exit code zero, so a complaint the program
        // printed but did not count as a failure is caught too.
        QVERIFY2(run.exitCode == 0 && run.err.isEmpty(), qPrintable(run.err));
        const std::vector<JournalEntry> history = historyOf(target, 7);
        QCOMPARE(history.size(), std::size_t(2));
        QCOMPARE(history[1].action, JournalAction::Update);
        // Entry 0 is the insert made through exec and entry 1 the other program's update. The
        // server names the login; in the file the author is absent, which is not the same as an
        // empty name.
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
        // Roles belong to the whole server and not to one database, and
        // destroyedRecordIsNeverWrittenBack makes the same role on the same server. PostgreSQL has
        // no CREATE ROLE IF NOT EXISTS, hence the block that looks first and makes either order of
        // the tests work.
        server->exec(target, QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'clerk1') "
                                            "THEN CREATE ROLE clerk1 LOGIN; END IF; END $$"));
        // Rights on the student table alone. As the clerk's insert below is journalled all the
        // same, the trigger's writes cannot rest on the clerk's own rights to the journal's
        // tables.
        server->exec(target, QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO clerk1").arg(table));
        const QString asClerk = QString(target).replace(QStringLiteral("user=postgres"), QStringLiteral("user=clerk1"));
        {
            Clerk clerk(asClerk);
            clerk.students.append();
            clerk.students.setFieldValue(surname, QStringLiteral("Клеркова"));
            clerk.students.post();
            // Without the grant the journal is not the clerk's to read, as the clerk is told.
            const QString refused = errorOf([&] { Journal(clerk.connection).history(); });
            // The message opens with a sentence in the program's language that names the account.
            // The server's own words follow on a later line, which the next check looks for; that
            // check needs the server to report in English.
            QVERIFY2(refused.startsWith(QStringLiteral("Сервер базы данных не разрешает учётной записи «clerk1» это действие")),
                     qPrintable(refused));
            QVERIFY2(refused.contains(QStringLiteral("\nERROR:  permission denied for table")), qPrintable(refused));
        }
        // Both tables are granted, since a history is made of the entries and of their values. The
        // grant is for SELECT alone, so each statement in the list below must still be refused.
        server->exec(target, QStringLiteral("GRANT SELECT ON \"Журнал\", \"ЖурналЗначения\" TO clerk1"));
        Clerk clerk(asClerk);
        const std::vector<JournalEntry> history = Journal(clerk.connection).history();
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history[0].author, std::optional<QString>(QStringLiteral("clerk1")));
        // The ways to falsify the history: change or delete entries and values, forge an entry,
        // empty the table, switch the trigger off, drop it, or replace the function it runs by one
        // that records nothing.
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
        // The statement itself is the failure message, so a run that fails tells which one got
        // through.
        for (const QString &sql : tampering) {
            QSqlQuery query(clerk.connection.database());
            QVERIFY2(!query.exec(sql), qPrintable(sql));
        }
        QCOMPARE(Journal(clerk.connection).history().size(), std::size_t(1));
        // The count alone would miss a changed author, as an UPDATE leaves one entry in place.
        // This reads the author as the owner, apart from the clerk's session.
        QCOMPARE(server->value(target, QStringLiteral("SELECT \"Автор\" FROM \"Журнал\"")), QStringLiteral("clerk1"));
    }

    // A clerk who opens a history after the server restarted, before saving anything, reads it.
    void journalIsReadAfterTheServerRestarts()
    {
        if (!server)
            SKIP_WITHOUT_FIXTURE(qPrintable(TestServer::missingPrograms()));
        const QString target = server->createStudentDatabase();
        server->exec(target, QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\") VALUES ('Иванов')").arg(table));
        // The session opens before the restart, so the connection it holds is broken when the
        // history is asked for. With no save in between to renew it, reading the journal has to
        // reconnect by itself.
        Clerk clerk(target);
        server->restart();
        QCOMPARE(Journal(clerk.connection).history().size(), std::size_t(1));
    }

    void deletedStudentComesBackWithEveryValue_data() { addEngineRows(); }
    void deletedStudentComesBackWithEveryValue()
    {
        REQUIRE_ENGINE(server);
        const QString target = newRegister();
        const QStringList demo = DemoStudents::student(3);
        // The key is given as 41 so that the test can later ask for it by number. The two lists
        // grow in step: the column at a position belongs to the value at the same position.
        QStringList columns{StudentRecord::keyField}, marks{QStringLiteral("41")};
        // Field 0 is the key, which the demo list does not hold, so field i takes demo[i - 1].
        // That is why demo[0] is the surname, demo[1] the name and demo[15], from field 16, the
        // group in the checks below.
        for (int i = 1; i < int(StudentRecord::fields.size()); ++i) {
            columns << Schema::quoted(StudentRecord::fieldName(i));
            // A null demo value becomes SQL NULL, so the comparison after the return also covers
            // fields without a value. Other texts are put between quotes as they are, so they may
            // hold no apostrophe.
            marks << (demo[i - 1].isNull() ? QStringLiteral("NULL") : u'\'' + demo[i - 1] + u'\'');
        }
        exec(target, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(u','), marks.join(u',')));
        std::vector<std::optional<QString>> before;
        {
            Clerk clerk(target);
            // Takes a copy of each field, the key included, before the delete. An absent value is
            // kept as an empty optional, apart from an empty text.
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

        // Key 41 is free, so the student gets it back: the loop below compares field 0 as well. A
        // new Clerk reads the record from the register, with no use of what an earlier session
        // held.
        journal.undelete(41);
        QVERIFY(journal.deleted().empty());
        {
            Clerk clerk(target);
            QCOMPARE(clerk.students.recordCount(), 1);
            for (int field = 0; field < clerk.students.fieldCount(); ++field)
                QCOMPARE(clerk.students.currentValue(field), before[std::size_t(field)]);
        }
        // The return is journalled as an insert under the same key, which is also what takes the
        // student off the deleted list.
        QCOMPARE(journal.history(41).back().action, JournalAction::Insert);
        QVERIFY(errorOf([&] { journal.undelete(42); }).contains(QStringLiteral("не числится среди удалённых")));

        // Deleted again, and another tool gives its key to another record meanwhile: the student stays
        // among the deleted, and comes back under a key of their own.
        exec(target, QStringLiteral("DELETE FROM %1").arg(table));
        // Key 41 now belongs to a living record. The list of the deleted therefore cannot go by
        // whether the key is in use, or this student would drop out of it and be lost.
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (41, 'Другой')").arg(table));
        QCOMPARE(journal.deleted().size(), std::size_t(1));
        QCOMPARE(journal.deleted()[0].surname, std::optional<QString>(demo[0]));
        // undelete() returns the key the student really got, and a caller has to use that one from
        // here on. The history is read under it, and the note of its last entry tells that this
        // was a return.
        const qint64 returned = journal.undelete(41);
        QVERIFY(returned != 41);
        QVERIFY(journal.deleted().empty());
        QVERIFY2(journal.history(returned).back().note.contains(QStringLiteral("возврат удалённой записи")), "the return names itself");
        {
            Clerk clerk(target);
            QCOMPARE(clerk.students.recordCount(), 2);
        }
        // The student was returned under another key, yet 41 must no longer count as deleted. A
        // second return would otherwise make the same student twice.
        QVERIFY(errorOf([&] { journal.undelete(41); }).contains(QStringLiteral("не числится среди удалённых")));
    }

    // A bulk fill is one entry, not one per record.
    void bulkFillIsOneEntry_data() { addEngineRows(); }
    void bulkFillIsOneEntry()
    {
        REQUIRE_ENGINE(server);
        QFETCH(bool, onServer);
        TestDatabase source;
        source.insertDemo(25);
        QString target = source.path();
        if (onServer) {
            // Each engine is filled by the command that loads it in bulk: the server by copying
            // the 25 demo records of the source file, the file by the demo command, which writes a
            // new register next to the source.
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
        // The fill's entry carries the number of records in its note and no values, so the 25
        // students do not appear in it one by one.
        QVERIFY2(history[0].note.contains(QStringLiteral("загружено записей: 25 из ")), qPrintable(history[0].note));
        QVERIFY(history[0].values.empty());
        // The triggers are back after the fill.
        Clerk clerk(target);
        // A delete by the clerk must add an entry of its own: one for the fill and one for this
        // delete make two. If the recording stayed off after the fill, the count would remain at
        // one.
        clerk.students.deleteRecord();
        QCOMPARE(historyOf(target).size(), std::size_t(2));
    }

    // The tool's journal commands: one change a line, newest last; the deleted list; a return.
    void toolShowsTheJournalAndBringsBack_data() { addEngineRows(); }
    void toolShowsTheJournalAndBringsBack()
    {
        REQUIRE_ENGINE(server);
        const QString target = newRegister();
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\", \"ИмяСТ\", \"Группа\") VALUES (7, 'Сидоров', 'Пётр', 'ПИ-21')")
                         .arg(table));
        // No WHERE is needed, as the register holds the one record. The three statements give the
        // insert, the change and the delete that the history command must print in this order.
        exec(target, QStringLiteral("UPDATE %1 SET \"Группа\" = 'ПИ-22'").arg(table));
        exec(target, QStringLiteral("DELETE FROM %1").arg(table));
        QTemporaryDir folder;
        const ToolRun history = runTool(folder.path(), {QStringLiteral("history"), target, QStringLiteral("7")});
        QVERIFY2(history.exitCode == 0, qPrintable(history.err));
        const QStringList lines = linesOf(history.out);
        QCOMPARE(lines.size(), 3);
        // Just the end of a line is compared, because its beginning holds the time, which differs
        // from run to run. The pattern a few lines below checks the form of that beginning, such
        // as "05.03.2024 09:07:00" and two spaces.
        QVERIFY2(lines[0].endsWith(QStringLiteral("добавление записи 7: ФамилияСТ «Сидоров»; ИмяСТ «Пётр»; Группа «ПИ-21»")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(QStringLiteral("изменение записи 7: Группа «ПИ-21» → «ПИ-22»")), qPrintable(lines[1]));
        QVERIFY2(lines[2].endsWith(QStringLiteral("удаление записи 7: ФамилияСТ «Сидоров»; ИмяСТ «Пётр»; Группа «ПИ-22»")),
                 qPrintable(lines[2]));
        QVERIFY2(lines[0].contains(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d  "))),
                 qPrintable(lines[0]));

        const ToolRun deleted = runTool(folder.path(), {QStringLiteral("deleted"), target});
        QCOMPARE(linesOf(deleted.out).size(), 1);
        // The group shown is ПИ-22, the value at the time of the delete, and not ПИ-21, with which
        // the record was made.
        QVERIFY2(deleted.out.startsWith(QStringLiteral("7  ")) && deleted.out.contains(QStringLiteral("  Сидоров Пётр  ПИ-22")),
                 qPrintable(deleted.out));
        const ToolRun undelete = runTool(folder.path(), {QStringLiteral("undelete"), target, QStringLiteral("7")});
        QVERIFY2(undelete.exitCode == 0, qPrintable(undelete.err));
        QCOMPARE(runTool(folder.path(), {QStringLiteral("deleted"), target}).out, QString());
        // This history is asked for without a key, so it covers the whole register. Its last line
        // is the return, worded as a return and not as a plain insert.
        const QString returned = linesOf(runTool(folder.path(), {QStringLiteral("history"), target}).out).last();
        QVERIFY2(returned.endsWith(QStringLiteral("возврат записи 7 из удалённых: ФамилияСТ «Сидоров»; ИмяСТ «Пётр»; Группа «ПИ-22»")),
                 qPrintable(returned));
        const ToolRun again = runTool(folder.path(), {QStringLiteral("undelete"), target, QStringLiteral("7")});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(QStringLiteral("не числится среди удалённых")), qPrintable(again.err));
        // A key that is not a number is a wrong command line and ends with 2, while a return the
        // register refuses, as just above, ends with 1. Scripts can tell the two apart.
        QCOMPARE(runTool(folder.path(), {QStringLiteral("history"), target, QStringLiteral("x")}).exitCode, 2);
    }

    // The destruction the law asks for: no value of the record is left in its journal, only that
    // it was destroyed, and the act says what, when, by whom, where, with the journal's extract.
    void eraseLeavesNoPersonalValue_data() { addEngineRows(); }
    void eraseLeavesNoPersonalValue()
    {
        REQUIRE_ENGINE(server);
        QString author;
        const QString target = newRegister(&author);
        // Values that are easy to find again. The first four reach the journal through the insert
        // and the last through the update, so the erase has to clear values from both kinds of
        // entry.
        const QStringList personal{QStringLiteral("Сидоров"), QStringLiteral("Пётр"), QStringLiteral("ул. Тайная, 5"),
                                   QStringLiteral("+7 900 111-22-33"), QStringLiteral("астма")};
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\", \"ИмяСТ\", \"АдресПоПрописке\", \"ТелМобСТ\") "
                                    "VALUES (7, '%2', '%3', '%4', '%5'), (8, 'Другой', 'Иван', NULL, NULL)")
                         .arg(table, personal[0], personal[1], personal[2], personal[3]));
        exec(target, QStringLiteral("UPDATE %1 SET \"СведОЗаболев\" = '%2' WHERE \"Код\" = 7").arg(table, personal[4]));
        QTemporaryDir folder;
        // The act's path is relative, and the tool runs in `folder`, so the file is expected
        // there. Without --yes the command asks first, and the third argument of runTool is the
        // answer it reads.
        const QStringList erase{QStringLiteral("erase"), target, QStringLiteral("7"), QStringLiteral("--act"), QStringLiteral("act.pdf"),
                                QStringLiteral("--reason"), QStringLiteral("отзыв согласия")};

        // A refusal must leave things as they were: the illness is still in the journal and no act
        // has been written. This also shows that journalText finds the value, which gives the
        // later check for its absence a meaning.
        const ToolRun refused = runTool(folder.path(), erase, "нет\n");
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.out.contains(QStringLiteral("Введите «да»")));
        QVERIFY(journalText(target).contains(personal[4]));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("act.pdf"))));

        const ToolRun erased = runTool(folder.path(), erase, "да\n");
        QVERIFY2(erased.exitCode == 0, qPrintable(erased.err));
        QVERIFY2(erased.out.contains(QStringLiteral("Запись ещё хранится:")), qPrintable(erased.out));
        const QString journal = journalText(target);
        for (const QString &value : personal)
            QVERIFY2(!journal.contains(value), qPrintable(value));
        QVERIFY(journal.contains(QStringLiteral("Другой")));  // the other record keeps its entries
        const std::vector<JournalEntry> history = historyOf(target, 7);
        // The insert and the update had made two entries for key 7. Both are gone, and the single
        // Erase entry without values stands in their place.
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history[0].action, JournalAction::Erase);
        QCOMPARE(history[0].author, std::optional<QString>(author));
        QVERIFY(history[0].values.empty());
        {
            Clerk clerk(target);
            QCOMPARE(clerk.students.recordCount(), 1);
        }

        // Runs of spaces and line breaks are folded into single spaces, because the layout of the
        // PDF may break an expected phrase across lines.
        const QString text = pdfText(folder.filePath(QStringLiteral("act.pdf")), {QStringLiteral("-layout")}).simplified();
        for (const QString &expected : {QStringLiteral("об уничтожении персональных данных"), QStringLiteral("Информационная система:"),
                                        QStringLiteral("учётная запись ") + author,
                                        QStringLiteral("Сидоров Пётр (код записи 7)"), QStringLiteral("Адрес по прописке"),
                                        QStringLiteral("добавление"), QStringLiteral("изменение"),
                                        QStringLiteral("Сведения о заболеваниях"), QStringLiteral("Где запись ещё хранится")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in: ") + text));
        // The act has to say which person and which kinds of data were destroyed, so the surname,
        // the name and the field titles are in it. The address and the illness themselves must not
        // be, or the act would preserve what was destroyed.
        QVERIFY2(!text.contains(personal[2]) && !text.contains(personal[4]), qPrintable(text));  // names, not values
        // In Qt's permission bits 0x0070 stands for the group and 0x0007 for others, so the mask
        // 0x0077 must leave nothing: the act names a person and is for its owner alone.
        QCOMPARE(QFile::permissions(folder.filePath(QStringLiteral("act.pdf"))) & 0x0077, QFileDevice::Permissions());

        const ToolRun twice = runTool(folder.path(), erase + QStringList{QStringLiteral("--yes")});
        QCOMPARE(twice.exitCode, 1);
        QVERIFY2(twice.err.contains(QStringLiteral("уже уничтожена")), qPrintable(twice.err));
    }

    // A record destroyed while a clerk's program holds a typed change to it, before any save or
    // after the save was told of its delete and offered it as new: the clerk is told who destroyed
    // it and when, and nothing of it is written again. On the server the clerk may not read the journal.
    void destroyedRecordIsNeverWrittenBack_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<bool>("deletedFirst");
        // Four rows: two engines, each with the record destroyed outright, and with it deleted
        // first, so that the clerk's save has already been refused once.
        for (const bool onServer : {false, true})
            for (const bool deletedFirst : {false, true})
                QTest::addRow("%s, %s", onServer ? "server" : "file", deletedFirst ? "deleted, then destroyed" : "destroyed")
                    << onServer << deletedFirst;
    }
    void destroyedRecordIsNeverWrittenBack()
    {
        REQUIRE_ENGINE(server);
        QFETCH(bool, onServer);
        QFETCH(bool, deletedFirst);
        QString author;
        const QString target = newRegister(&author);
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\", \"СведОЗаболев\") VALUES (7, 'Сидоров', 'астма'), "
                                    "(8, 'Другой', NULL)").arg(table));
        // For a file the clerk uses the same path. On the server the target logs in as clerk1, who
        // is granted the student table but not the journal, so the notice about the destruction
        // has to reach the clerk without reading the journal's tables directly.
        QString clerkTarget = target;
        if (onServer) {
            server->exec(target, QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'clerk1') "
                                                "THEN CREATE ROLE clerk1 LOGIN; END IF; END $$"));
            server->exec(target, QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO clerk1").arg(table));
            clerkTarget.replace(QStringLiteral("user=postgres"), QStringLiteral("user=clerk1"));
        }
        Clerk clerk(clerkTarget);
        // The clerk stands on record 7, and the new surname is typed but not saved. The program
        // now holds personal data that the erase cannot reach in the register.
        clerk.change(surname, QStringLiteral("Сидоренко"));
        if (deletedFirst) {
            exec(target, QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 7").arg(table));
            // The first save finds the record deleted and offers to store it as new. That leaves a
            // pending insert in the program, which is the more dangerous state: a plain insert
            // would not notice that the record was destroyed in between.
            QVERIFY(errorOf([&] { clerk.students.post(); }).contains(QStringLiteral("как новую")));
        }
        QTemporaryDir folder;
        const ToolRun erase = runTool(folder.path(), {QStringLiteral("erase"), target, QStringLiteral("7"), QStringLiteral("--yes"),
                                                     QStringLiteral("--reason"), QStringLiteral("отзыв согласия")});
        QVERIFY2(erase.exitCode == 0, qPrintable(erase.err));

        const QString told = errorOf([&] { clerk.students.post(); });
        // The expected time comes from the Erase entry and is turned into local time, as the
        // message shows it to the clerk. The account is the one that ran the tool and not the
        // clerk's.
        const QString when = localTimeText(historyOf(target, 7).back().time);
        QCOMPARE(told, QStringLiteral("Запись с кодом 7 уничтожена пользователем «%1» %2, после того как программа её прочитала. "
                                      "Уничтоженную запись нельзя записать снова, даже как новую: ваши изменения в ней отброшены.")
                           .arg(author, when));
        // The failed save also drops the edit: the dataset is back to browsing, record 7 is out of
        // the list and the clerk stands on the remaining one. Were the edit kept, the next save
        // would try it again.
        QCOMPARE(clerk.students.state(), DataSetState::Browse);
        QCOMPARE(clerk.students.recordCount(), 1);
        QCOMPARE(clerk.current(), QStringLiteral("Другой"));
        // Both ways of writing what is pending are tried after the refusal. Nothing may be left
        // for them to write, which the history, the journal's text and a fresh count then confirm.
        clerk.students.save();
        clerk.students.writePendingChanges();
        const std::vector<JournalEntry> history = historyOf(target, 7);
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history[0].action, JournalAction::Erase);
        const QString journal = journalText(target);
        // "Сидор" begins both the stored Сидоров and the typed Сидоренко, so one check covers the
        // old value and the one the clerk tried to save.
        QVERIFY2(!journal.contains(QStringLiteral("Сидор")) && !journal.contains(QStringLiteral("астма")), qPrintable(journal));
        QCOMPARE(Clerk(target).students.recordCount(), 1);
    }

    void oldRegisterGetsItsJournal_data() { addEngineRows(); }
    void oldRegisterGetsItsJournal()
    {
        REQUIRE_ENGINE(server);
        QFETCH(bool, onServer);
        const QString target = newRegister();
        // The student is inserted after the journal has been removed, so the record exists without
        // an entry, as in a register that was in use before there was a journal.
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
            // to_regclass gives NULL for a name that does not exist where a plain query would
            // fail. It shows that the clerk's open did not create the table, and the session goes
            // on working.
            QVERIFY(journal.exec(QStringLiteral("SELECT to_regclass('\"Журнал\"') IS NULL")) && journal.next());
            QVERIFY(journal.value(0).toBool());
        } else {
            // A file the program may only read opens without one.
            file->makeReadOnly();
            {
                // The account changes for this block alone. The clerk is declared after it and so
                // is closed first, while the other account is still in force. Reading students
                // works here, and asking for the history gives an error that says there is no
                // journal.
                AsAnotherAccount reader;
                Clerk clerk(target);
                QVERIFY(clerk.connection.isReadOnly());
                QCOMPARE(clerk.current(), QStringLiteral("Старый"));
                QVERIFY(errorOf([&] { Journal(clerk.connection).history(); }).contains(QStringLiteral("нет журнала изменений")));
            }
            // The folder is made writable again as well as the file, because SQLite creates its
            // own helper files beside the database when it writes.
            QFile::setPermissions(file->folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
        {
            Clerk clerk(target);
            QCOMPARE(clerk.current(), QStringLiteral("Старый"));
            // The open for writing has made the journal, and it starts empty: a register that had
            // none is not treated as one whose journal was damaged, so there is no Mend entry. The
            // change after it is the first entry, and its earlier value comes from the old record.
            QVERIFY(historyOf(target).empty());
            clerk.change(surname, QStringLiteral("Новый"));
            clerk.students.post();
        }
        const std::vector<JournalEntry> history = historyOf(target, 5);
        QCOMPARE(history.size(), std::size_t(1));
        QVERIFY(history[0].values == valuesOf({{surname, QStringLiteral("Старый"), QStringLiteral("Новый")}}));
    }

    // A file's journal that lost one of its tables, which its triggers still name, is made whole at
    // the next open for writing: the writes the triggers would fail go on being journalled.
    void fileJournalMissingATableIsMadeWhole_data()
    {
        QTest::addColumn<QString>("dropped");
        for (const QString &journalTable : {JournalSchema::entries, JournalSchema::values, JournalSchema::author})
            QTest::newRow(qPrintable(journalTable)) << journalTable;
    }

    void fileJournalMissingATableIsMadeWhole()
    {
        QFETCH(QString, dropped);
        TestDatabase db;
        db.exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (5, 'Старый')").arg(table));
        // The triggers stay in place and go on naming the dropped table. Until the table is back,
        // a write to the students that needs it would fail.
        db.exec(QStringLiteral("DROP TABLE \"%1\"").arg(dropped));
        {
            Clerk clerk(db.path());
            clerk.change(surname, QStringLiteral("Новый"));
            // "<no error>" is what errorOf returns when the call throws nothing, so a failure
            // shows the real message in the comparison.
            QCOMPARE(errorOf([&] { clerk.students.post(); }), QStringLiteral("<no error>"));
        }
        const std::vector<JournalEntry> history = historyOf(db.path(), 5);
        QVERIFY(!history.empty());
        // Just the newest entry is compared, since what stands before it depends on the table that
        // was dropped: without the entries' table, for example, the insert's own entry is lost.
        QCOMPARE(history.back().action, JournalAction::Update);
        QCOMPARE(history.back().author, std::optional<QString>(JournalSchema::accountName()));
        QVERIFY(history.back().values == valuesOf({{surname, QStringLiteral("Старый"), QStringLiteral("Новый")}}));
    }

    // A copy restored after an erase: the record stays destroyed, the journal keeps every entry
    // made since the copy and tells the restore, and no key given since is given again.
    void aRestoreNeverBringsBackWhatWasErased()
    {
        TestDatabase db;
        db.exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\", \"СведОЗаболев\") VALUES (5, 'Сидоров', 'астма-редкая'), "
                               "(6, 'Петров', NULL)").arg(table));
        const QString folder = QFileInfo(db.path()).absolutePath();
        // The copy holds Сидоров (5) and Петров (6). What follows makes the register differ from
        // it in three ways: 6 is renamed, 7 is added and 5 is destroyed.
        QCOMPARE(runTool(folder, {QStringLiteral("backup"), db.path(), QStringLiteral("copy.mdb")}).exitCode, 0);
        db.exec(QStringLiteral("UPDATE %1 SET \"ФамилияСТ\" = 'Петров-после' WHERE \"Код\" = 6").arg(table));
        db.exec(QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\") VALUES ('Новиков')").arg(table));  // key 7
        QCOMPARE(runTool(folder, {QStringLiteral("erase"), db.path(), QStringLiteral("5"), QStringLiteral("--yes"),
                                  QStringLiteral("--reason"), QStringLiteral("отзыв согласия")}).exitCode, 0);

        const ToolRun restore = runTool(folder, {QStringLiteral("restore"), QStringLiteral("copy.mdb"), db.path()});
        QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));
        // The copy still contains record 5, so the restore has to destroy it again, and it reports
        // the keys it did that to.
        QVERIFY2(restore.out.contains(QStringLiteral("уничтожены снова: коды 5")), qPrintable(restore.out));
        {
            Clerk clerk(db.path());
            QCOMPARE(clerk.students.recordCount(), 1);  // the copy's Петров; Сидоров stays destroyed
            // The students go back to the copy: the surname is the old Петров, and Новиков, added
            // later, is gone. Together with the destroyed record that leaves one.
            QCOMPARE(clerk.current(), QStringLiteral("Петров"));
        }
        QVERIFY(!journalText(db.path()).contains(QStringLiteral("астма-редкая")));
        // The raw bytes of the file are searched too. SQLite can leave deleted content in free
        // pages, where no query would show it.
        QVERIFY(!contentOf(db.path()).contains(QStringLiteral("астма-редкая").toUtf8()));
        const std::vector<JournalEntry> erased = historyOf(db.path(), 5);
        QCOMPARE(erased.size(), std::size_t(1));
        QCOMPARE(erased[0].action, JournalAction::Erase);
        // The journal does not go back with the students: the rename made after the copy is still
        // the last entry for key 6, although the record has its earlier surname again.
        QCOMPARE(historyOf(db.path(), 6).back().values.front().after, std::optional<QString>(QStringLiteral("Петров-после")));
        const JournalEntry last = historyOf(db.path()).back();
        QCOMPARE(last.action, JournalAction::Restore);
        QVERIFY2(last.note.contains(QStringLiteral("copy.mdb")) && last.author == JournalSchema::accountName(), qPrintable(last.note));

        db.exec(QStringLiteral("INSERT INTO %1 (\"ФамилияСТ\") VALUES ('Следующий')").arg(table));
        // The highest key left in the table is 6, but 7 had been given to Новиков since the copy.
        // The next student must get 8; with 7 again, two people would share one history. Key 7
        // keeps the single entry of Новиков's insert.
        QVERIFY(historyOf(db.path(), 8).size() == 1 && historyOf(db.path(), 7).size() == 1);
    }

    // The key is the student's identity: no writer may change it, on either engine.
    void theKeyCannotChange_data() { addEngineRows(); }
    void theKeyCannotChange()
    {
        REQUIRE_ENGINE(server);
        const QString target = newRegister();
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\", \"СведОЗаболев\") VALUES (13, 'Сидоров', 'астма')").arg(table));
        Connection connection(QStringLiteral("key-changer"));
        connection.open(target);
        QSqlQuery change(connection.database());
        // Tried with plain SQL on the connection, so the refusal comes from the database itself
        // and holds for other programs as well.
        QVERIFY(!change.exec(QStringLiteral("UPDATE %1 SET \"Код\" = 960 WHERE \"Код\" = 13").arg(table)));
        QVERIFY2(change.lastError().text().contains(QStringLiteral("Код записи не меняется")), qPrintable(change.lastError().text()));
        // A program may write back a whole row with its key unchanged. The rule therefore compares
        // the values: 13 to 13 passes, and the surname in the same statement is changed and
        // journalled.
        QVERIFY(change.exec(QStringLiteral("UPDATE %1 SET \"Код\" = 13, \"ФамилияСТ\" = 'Сидорова' WHERE \"Код\" = 13").arg(table)));
        connection.close();
        // The insert and the permitted update make two entries. The refused change left nothing,
        // neither under 13 nor under 960.
        QCOMPARE(historyOf(target, 13).size(), std::size_t(2));
        QVERIFY(historyOf(target, 960).empty());
    }

    // A name another tool left in the author's table is not given to the program's next write.
    void aLeftoverAuthorNameIsNotTaken()
    {
        TestDatabase db;
        db.exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (5, 'Старый')").arg(table));
        // The row is in place before the program opens the file, so a trigger that simply took the
        // name it found in this table would sign the clerk's change with it.
        db.exec(QStringLiteral("INSERT INTO \"ЖурналАвтор\" (\"Имя\") VALUES ('чужой')"));
        {
            Clerk clerk(db.path());
            clerk.change(surname, QStringLiteral("Новый"));
            clerk.students.post();
        }
        QCOMPARE(historyOf(db.path(), 5).back().author, std::optional<QString>(JournalSchema::accountName()));
    }

    // The journal switched off or cut by another program: made whole when the register opens for
    // writing, with an entry that says what was found, so that the gap shows in the history.
    void aGapInTheJournalIsRecorded_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("told");
        QStringList triggers;
        for (const QString &trigger : TestDatabase::journalTriggers)
            triggers << QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger);
        // A row gives the engine, the statements that damage the journal and a part of the note
        // expected in the Mend entry. A trigger that is disabled and one that is dropped are told
        // alike, as a journal that was off; a lost table is told by its name.
        QTest::newRow("file, triggers dropped") << false << triggers << QStringLiteral("журнал был отключён");
        QTest::newRow("file, values dropped") << false << QStringList{QStringLiteral("DROP TABLE \"ЖурналЗначения\"")}
                                              << QStringLiteral("не было таблиц ЖурналЗначения");
        QTest::newRow("server, trigger disabled")
            << true << QStringList{QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER \"Журнал\"").arg(table)} << QStringLiteral("журнал был отключён");
        QTest::newRow("server, trigger dropped")
            << true << QStringList{QStringLiteral("DROP TRIGGER \"Журнал\" ON %1").arg(table)} << QStringLiteral("журнал был отключён");
    }
    void aGapInTheJournalIsRecorded()
    {
        REQUIRE_ENGINE(server);
        QFETCH(QStringList, statements);
        QFETCH(QString, told);
        const QString target = newRegister();
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (5, 'Старый')").arg(table));
        for (const QString &statement : statements)
            exec(target, statement);

        // This call is the open for writing that finds the damage, mends it and adds the entry, so
        // the Mend entry is already the newest one in the history it returns.
        std::vector<JournalEntry> history = historyOf(target);
        QCOMPARE(history.back().action, JournalAction::Mend);
        QVERIFY2(history.back().note.contains(told), qPrintable(history.back().note));
        exec(target, QStringLiteral("UPDATE %1 SET \"ФамилияСТ\" = 'Новый' WHERE \"Код\" = 5").arg(table));
        history = historyOf(target);
        QCOMPARE(history.back().action, JournalAction::Update);  // recording again
        // The register has been opened again since the repair, and the count is still one: an open
        // that finds the journal whole adds no entry.
        QCOMPARE(std::count_if(history.begin(), history.end(), [](const JournalEntry &e) { return e.action == JournalAction::Mend; }), 1);
    }

    // The owner's TRUNCATE on the server is every record's deletion, which can be undone.
    void truncateIsRecordedAsDeletions()
    {
        if (!server)
            SKIP_WITHOUT_FIXTURE(qPrintable(TestServer::missingPrograms()));
        const QString target = server->createStudentDatabase();
        server->exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\", \"Группа\") VALUES (1, 'Первый', 'ПИ-21'), (2, 'Второй', NULL)").arg(table));
        // TRUNCATE does not fire row triggers in PostgreSQL, so these deletions have to be
        // recorded in another way than those of a DELETE. The values must be kept too, as the list
        // and the return below are built from them.
        server->exec(target, QStringLiteral("TRUNCATE %1").arg(table));
        Connection connection(QStringLiteral("truncated"));
        connection.open(target);
        const Journal journal(connection);
        const std::vector<DeletedStudent> deleted = journal.deleted();
        QCOMPARE(deleted.size(), std::size_t(2));
        QCOMPARE(deleted[0].surname, std::optional<QString>(QStringLiteral("Первый")));
        QCOMPARE(deleted[0].group, std::optional<QString>(QStringLiteral("ПИ-21")));
        // Student 2 has no group, so this also returns a record with an absent value. Its return
        // is journalled as an insert, as after an ordinary delete.
        journal.undelete(2);
        QCOMPARE(journal.history(2).back().action, JournalAction::Insert);
    }

    // An action of a later version is shown as it is stored; the rest of the history reads on.
    void anUnknownActionIsShownAsItIs_data() { addEngineRows(); }
    void anUnknownActionIsShownAsItIs()
    {
        REQUIRE_ENGINE(server);
        const QString target = newRegister();
        exec(target, QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (5, 'Старый')").arg(table));
        // The entry is written straight into the journal's table with an action this program has
        // no name for. It lies between an insert and an update, so a reader that stopped at it
        // would lose the update.
        exec(target, QStringLiteral("INSERT INTO \"Журнал\" (\"Автор\", \"Действие\", \"Код\") VALUES ('будущая', 'merge', 5)"));
        exec(target, QStringLiteral("UPDATE %1 SET \"ФамилияСТ\" = 'Новый' WHERE \"Код\" = 5").arg(table));
        const std::vector<JournalEntry> history = historyOf(target, 5);
        QCOMPARE(history.size(), std::size_t(3));
        QCOMPARE(actionText(history[1]), QStringLiteral("неизвестное действие «merge»"));
        QTemporaryDir folder;
        const ToolRun tool = runTool(folder.path(), {QStringLiteral("history"), target, QStringLiteral("5")});
        QVERIFY2(tool.exitCode == 0, qPrintable(tool.err));
        // "Новый" comes from the update after the unknown entry, which shows that the tool went on
        // printing past it.
        QVERIFY2(tool.out.contains(QStringLiteral("неизвестное действие «merge»")) && tool.out.contains(QStringLiteral("Новый")),
                 qPrintable(tool.out));
    }
};

// Runs the class on a QCoreApplication, as no window is needed. The include after it brings in the
// meta-object code that Q_OBJECT requires for a class declared in a .cpp file.
TEST_GUILESS_MAIN(JournalTest)
#include "test_journal.moc"
