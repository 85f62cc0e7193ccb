// The database file: creating it, opening it, and refusing what is not one.
#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/UserFacingError.h"
#include "records/StudentRecord.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "tools/DemoStudents.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

// Exercises the database layer from two sides: in-process through Connection, Schema and
// DemoStudents, and from outside by running the command-line tool and judging its exit code,
// output and memory. Tests that open a file by its bare name first hold a WorkingDirectory on a
// temporary folder, so that the name resolves there. Refusals are read through openError, which
// turns a DatabaseError into its message for the table-driven tests to search. Tests work on
// temporary files of their own; the rows of the exit-code table share one folder and depend on
// their written order.
class DatabaseTest : public QObject {
    Q_OBJECT

private:
    // Returns the message of the DatabaseError that open throws, or an empty string when the open
    // succeeds, so a caller looking for expected words fails if nothing was refused. Other
    // exception types pass through to the test.
    static QString openError(const QString &fileName)
    {
        Connection connection(QStringLiteral("probe"));
        try {
            connection.open(fileName);
        } catch (const DatabaseError &e) {
            return e.message();
        }
        return {};
    }

private Q_SLOTS:
    void createdTableHasTheFieldsInOrderWithTheirSizes()
    {
        TestDatabase db;
        WorkingDirectory cwd(db.folder());
        Connection connection(QStringLiteral("c"));
        connection.open(QStringLiteral("БД Анкета.mdb"));
        QSqlQuery query(connection.database());
        QVERIFY(query.exec(QStringLiteral("PRAGMA table_info(\"ИформацияОСтуденте\")")));
        int i = 0;
        while (query.next()) {
            QCOMPARE(query.value(1).toString(), StudentRecord::fieldName(i));
            QCOMPARE(Schema::declaredSize(query.value(2).toString()), StudentRecord::fields[i].declaredSize);
            ++i;
        }
        // A wrong table name gives no rows and no error, and the loop would then check nothing.
        // The count also catches columns missing at the end: the key and 43 others make 44.
        QCOMPARE(i, 44);
    }

    // Deletes the row with the highest key before inserting again. With keys 1 and 2, a key
    // computed as the current maximum plus one would be 2 again, so a strictly greater key shows
    // that deleted keys stay used up.
    void keysAreAssignedAndNeverReused()
    {
        TestDatabase db;
        const qint64 first = db.insert({{QStringLiteral("ФамилияСТ"), QStringLiteral("А")}});
        const qint64 second = db.insert({{QStringLiteral("ФамилияСТ"), QStringLiteral("Б")}});
        QVERIFY(second > first);
        db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" = %1").arg(second));
        QVERIFY(db.insert({}) > second);
    }

    // A row goes in first so that a refusal can be told from a file silently replaced: the count
    // is still 1 only if the old data outlived the throw.
    void createRefusesAnExistingFile()
    {
        TestDatabase db;
        db.insert({{QStringLiteral("ФамилияСТ"), QStringLiteral("Сохранённая")}});
        QVERIFY_THROWS_EXCEPTION(DatabaseError, Schema::createStudentDatabase(db.path()));
        QCOMPARE(db.rowCount(), 1);
    }

    // A row describes what lies at the path: content makes a file, makeFolder a folder, and
    // neither of them leaves the path empty.
    void openRefusesWhatIsNotADatabase_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("makeFolder");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("byFullPath");
        QTest::newRow("missing") << QByteArray() << false << QStringLiteral("не найден в рабочей папке") << false;
        QTest::newRow("missing, by its full path") << QByteArray() << false << QStringLiteral("не найден") << true;
        QTest::newRow("folder") << QByteArray() << true << QStringLiteral("в рабочей папке") << false;
        QTest::newRow("folder, by its full path") << QByteArray() << true << QStringLiteral("папка") << true;
        // Longer than SQLite's 100-byte file header, so the content and not a short length has to
        // cause the refusal.
        QTest::newRow("text") << QByteArray(4096, 'x') << false << QStringLiteral("не является базой данных") << false;
        // The length is given because the literal holds zero bytes, where a QByteArray built
        // without it would stop: 4 + 15 + 5 = 24. The expected text is the import command, not a
        // bare refusal.
        QTest::newRow("jet") << QByteArray("\0\1\0\0Standard Jet DB\0\1\0\0\0", 24) + QByteArray(4000, '\0')
                             << false << QStringLiteral("anketa-db import-mdb") << false;
    }

    // Besides the expected words, the message must repeat the name just as it was passed to open,
    // bare or with its full path.
    void openRefusesWhatIsNotADatabase()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, makeFolder);
        QFETCH(QString, expected);
        QFETCH(bool, byFullPath);
        QTemporaryDir dir;
        WorkingDirectory cwd(dir.path());
        // Both spellings lead to the same place, since the working folder is dir; only the wording
        // of the message may differ.
        const QString name = byFullPath ? dir.filePath(QStringLiteral("БД Анкета.mdb")) : QStringLiteral("БД Анкета.mdb");
        if (makeFolder) {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else if (!content.isEmpty()) {
            // The file object ends with this block, which closes it, so the bytes are on disk
            // before openError reads them.
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString message = openError(name);
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY2(message.contains(name), qPrintable(message));
        // A full path says where the file is; the working folder has nothing to do with it.
        QVERIFY2(!byFullPath || !message.contains(QStringLiteral("рабочей папке")), qPrintable(message));
        // Opening never creates the file.
        QCOMPARE(QFileInfo::exists(name), makeFolder || !content.isEmpty());
    }

    // A real database that cannot be read now is not called "not a database": the message names
    // the cause and what to do.
    void openNamesTheCause_data()
    {
        // The test body branches on this word; anything but "locked" and "damaged" takes the
        // write-ahead log branch.
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("expected");
        QTest::newRow("locked by another program") << QStringLiteral("locked") << QStringLiteral("занят другой программой");
        QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("повреждён");
        QTest::newRow("service file not a file") << QStringLiteral("wal") << QStringLiteral("-wal», который — не обычный файл");
    }

    // Brings about the trouble through a second, plain Qt connection to the same file, then opens
    // the file by name and reads the refusal.
    void openNamesTheCause()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, expected);
        TestDatabase db;
        WorkingDirectory cwd(db.folder());
        const QString name = QStringLiteral("БД Анкета.mdb");
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(db.path());
        QVERIFY(holder.open());
        QSqlQuery hold(holder);
        if (trouble == QLatin1String("locked")) {
            // The transaction is left open on purpose: its lock has to last until openError has
            // tried the file.
            QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        } else if (trouble == QLatin1String("damaged")) {
            QFile file(db.path());
            // ReadWrite keeps the existing bytes, where WriteOnly would empty the file. The first
            // 100 bytes stay as they were, so the file still starts like a SQLite database.
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(100);  // the schema page's header, past the file header
            file.write(QByteArray(50, '\xff'));
        } else {
            // A folder where the write-ahead log would be.
            QVERIFY(hold.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
            // WAL mode is recorded in the database file and outlasts this connection. The query is
            // finished and the connection closed before the folder is made, because SQLite removes
            // its own "-wal" file when the last connection closes, which frees the name.
            hold.finish();
            holder.close();
            QVERIFY(QDir(db.folder()).mkdir(name + QStringLiteral("-wal")));
        }
        const QString message = openError(name);
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY2(message.contains(name), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("не является базой данных")), qPrintable(message));
        // Qt warns about a connection still in use if a query or a QSqlDatabase copy refers to it
        // when it is removed, so both are emptied first, the query before its database.
        hold = QSqlQuery();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }

    void demoDatabaseHoldsTheAskedNumberOfStudents()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("demo.mdb"));
        DemoStudents::createDemoDatabase(path, 25);
        Connection connection(QStringLiteral("demo"));
        WorkingDirectory cwd(dir.path());
        connection.open(QStringLiteral("demo.mdb"));
        QSqlQuery query(connection.database());
        QVERIFY(query.exec(QStringLiteral("SELECT count(*), count(DISTINCT \"ФамилияСТ\") FROM \"ИформацияОСтуденте\"")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 25);
        // Asks for some variety among the 25 students without fixing how many surnames there are.
        QVERIFY(query.value(1).toInt() > 5);
        QCOMPARE(DemoStudents::student(7), DemoStudents::student(7));
        // Every demo value fits its column.
        for (quint64 n = 0; n < 500; ++n) {
            const QStringList values = DemoStudents::student(n);
            // The values leave out the key, so value i belongs to field i + 1: value 0 goes to
            // field 1 and value 42 to field 43, the last one.
            QCOMPARE(values.size(), 43);
            for (int i = 0; i < values.size(); ++i)
                QVERIFY2(values[i].size() <= StudentRecord::fields[i + 1].declaredSize, qPrintable(values[i]));
        }
    }

    // The demo writes its students as it makes them: fifty times as many need hardly more memory.
    void demoMemoryDoesNotGrowWithItsSize()
    {
        QTemporaryDir dir;
        // The count is part of the file name, so the second run does not meet the first one's
        // file, which the tool would refuse to overwrite.
        const auto peak = [&](const QString &count) {
            return peakMemoryOfTool(dir.path(), {QStringLiteral("demo"), QStringLiteral("demo %1.mdb").arg(count), count});
        };
        const long few = peak(QStringLiteral("1000"));
        const long many = peak(QStringLiteral("50000"));
        // Without this, two failed measurements would differ by about nothing and pass the check
        // below.
        QVERIFY(few > 0 && many > 0);
        // The limit is 32 MiB in KiB. Over the 49000 extra students that is about 685 bytes each.
        QVERIFY2(many - few < 32 * 1024,
                 qPrintable(QStringLiteral("%1 KiB for 1000 students, %2 KiB for 50000").arg(few).arg(many)));
    }

    // Members of two groups are mixed with rows that belong to none. A line stands where its first
    // member was inserted, takes the name in that member's spelling, and lists the keys in order
    // of insertion.
    void duplicatesListsEachGroupOnALine()
    {
        TestDatabase db;
        const auto student = [&](const QString &surname, const QString &name, const QString &born, const QString &group) {
            return db.insert({{QStringLiteral("ФамилияСТ"), surname}, {QStringLiteral("ИмяСТ"), name},
                              {QStringLiteral("ДатаРождСТ"), born}, {QStringLiteral("Группа"), group}});
        };
        const qint64 elkina = student(QStringLiteral("Ёлкина"), QStringLiteral("Анна"), QStringLiteral("01.02.2005"), QStringLiteral("ПИ-21"));
        const qint64 orlov = student(QStringLiteral("Орлов"), QStringLiteral("Пётр"), QString(), QStringLiteral("ЭК-11"));
        // The same name and group as the first student but another birth date, so this key must be
        // absent from the output.
        student(QStringLiteral("Ёлкина"), QStringLiteral("Анна"), QStringLiteral("02.02.2005"), QStringLiteral("ПИ-21"));
        // Differs from the first in case, outer spaces, е for ё and the group, and is still listed
        // with it: the group plays no part in the comparison.
        const qint64 elkina2 = student(QStringLiteral(" ЕЛКИНА"), QStringLiteral("анна "), QStringLiteral("01.02.2005"), QStringLiteral("ПИ-22"));
        // Neither of this pair has a birth date, and two missing dates count as equal.
        const qint64 orlov2 = student(QStringLiteral("орлов"), QStringLiteral("Петр"), QString(), QString());
        // Blank students are nobody in particular, never one another's duplicates.
        db.insert({});
        db.insert({});
        const qint64 elkina3 = student(QStringLiteral("Елкина"), QStringLiteral("Анна"), QStringLiteral("01.02.2005"), QStringLiteral("ПИ-21"));
        const ToolRun tool = runTool(db.folder(), {QStringLiteral("duplicates"), db.path()});
        QCOMPARE(tool.exitCode, 0);
        QCOMPARE(tool.out, QStringLiteral("Ёлкина Анна, 01.02.2005: %1 (ПИ-21), %2 (ПИ-22), %3 (ПИ-21)\n"
                                          "Орлов Пётр, без даты рождения: %4 (ЭК-11), %5 (без группы)\n")
                               .arg(QString::number(elkina), QString::number(elkina2), QString::number(elkina3),
                                    QString::number(orlov), QString::number(orlov2)));
    }

    // Finding no duplicates is a success: exit code 0 and not even a heading on the output.
    void duplicatesPrintsNothingWhenThereAreNone()
    {
        TestDatabase db;
        db.insertDemo(30);  // demo students are all different
        const ToolRun tool = runTool(db.folder(), {QStringLiteral("duplicates"), db.path()});
        QCOMPARE(tool.exitCode, 0);
        QCOMPARE(tool.out, QString());
    }

    // Code 2 stands for a command line the tool cannot use, 1 for a command that was understood
    // but failed, 0 for success. Later rows need the files of earlier ones: "create again" meets
    // the file of "create", while "demo over it" and "duplicates" need the d.mdb of "demo".
    void toolExitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown") << QStringList{QStringLiteral("frobnicate")} << 2;
        QTest::newRow("create") << QStringList{QStringLiteral("create")} << 0;
        QTest::newRow("create again") << QStringList{QStringLiteral("create")} << 1;
        // The bad count must be refused before d.mdb is made, or the next row would find the file
        // there and exit with 1.
        QTest::newRow("demo bad count") << QStringList{QStringLiteral("demo"), QStringLiteral("d.mdb"), QStringLiteral("x")} << 2;
        QTest::newRow("demo") << QStringList{QStringLiteral("demo"), QStringLiteral("d.mdb"), QStringLiteral("3")} << 0;
        QTest::newRow("demo over it") << QStringList{QStringLiteral("demo"), QStringLiteral("d.mdb")} << 1;
        QTest::newRow("duplicates without a file") << QStringList{QStringLiteral("duplicates")} << 2;
        QTest::newRow("duplicates of a missing file") << QStringList{QStringLiteral("duplicates"), QStringLiteral("нет.mdb")} << 1;
        QTest::newRow("duplicates") << QStringList{QStringLiteral("duplicates"), QStringLiteral("d.mdb")} << 0;
    }

    // A row that builds on an earlier one fails when it is run by itself, because the folder then
    // starts out empty.
    void toolExitCodes()
    {
        static QTemporaryDir dir;  // shared by the rows: "again" rows rely on the earlier ones
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const ToolRun tool = runTool(dir.path(), arguments);
        QCOMPARE(tool.exitCode, exitCode);
        if (exitCode != 0)
            QVERIFY(!tool.err.isEmpty());
    }
};

TEST_GUILESS_MAIN(DatabaseTest)
#include "test_database.moc"
