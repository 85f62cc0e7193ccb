// The act of destruction an institution files, on a file and on a server the test starts itself:
// the institution kept in the register, the act's number, reason and signatories, the register
// named in full, the journal's extract from the record's coming in to its erase, the safety
// copies that still hold the record, what remains and until when, the act kept and printed again,
// and nothing destroyed when the act cannot be written.
#include "records/copies/SafetyCopies.h"
#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/journal/Erasure.h"
#include "records/journal/Journal.h"
#include "records/journal/Organization.h"
#include "records/StudentRecord.h"
#include "tests/Clerk.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/TestServer.h"
#include "tests/ToolProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSysInfo>
#include <QtTest>

#include <memory>
#include <optional>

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

// The students every case starts with: 7 with personal values the act must not print, 8 another.
const QStringList personal{QStringLiteral("ул. Тайная, 5"), QStringLiteral("+7 900 111-22-33"), QStringLiteral("астма")};

void addStudents(const Register &r)
{
    r.exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\", \"ИмяСТ\", \"ОтчествоСТ\", \"АдресПоПрописке\", \"ТелМобСТ\") "
                          "VALUES (7, 'Сидоров', 'Пётр', 'Ильич', '%2', '%3'), (8, 'Другой', 'Иван', NULL, NULL, NULL)")
               .arg(table, personal[0], personal[1]));
    r.exec(QStringLiteral("UPDATE %1 SET \"СведОЗаболев\" = '%2' WHERE \"Код\" = 7").arg(table, personal[2]));
}

// An erase in this process, its act drawn as nothing but its number.
ErasureAct eraseHere(const QString &target, const ErasureRequest &request, const QString &actPath)
{
    Connection connection(QStringLiteral("eraser"));
    connection.open(target);
    return Erasure::erase(connection, request, actPath,
                          [](const ErasureAct &act, QIODevice &device) { device.write(QByteArray::number(act.number)); });
}

ErasureAct keptAct(const QString &target, qint64 key)
{
    Connection connection(QStringLiteral("act-reader"));
    connection.open(target);
    return Erasure::keptAct(connection, key);
}

QStringList actionsOf(const ErasureAct &act)
{
    QStringList actions;
    for (const ActExtractEntry &entry : act.extract)
        actions << entry.action;
    return actions;
}

QString withoutSpaces(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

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
        r.exec(QStringLiteral("DROP TABLE \"АктыУничтожения\""));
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

    // What the act says, as an institution files it: the operator, the number from the
    // register's sequence, the reason, who destroyed the data, the register by its full name and
    // the machine's, the student and the fields, and the journal's extract from the insert to the
    // erase, without a value.
    void actSaysWhatAnInstitutionFiles_data() { bothEngines(); }
    void actSaysWhatAnInstitutionFiles()
    {
        requireEngine();
        const Register r = newRegister();
        addStudents(r);
        QTemporaryDir folder;
        QCOMPARE(runTool(folder.path(), {QStringLiteral("organization"), r.target, QStringLiteral("Колледж № 1"),
                                         QStringLiteral("г. Москва, ул. Садовая, д. 1")}).exitCode, 0);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        const ErasureAct act = eraseHere(r.target, {7, QStringLiteral(" истёк срок хранения "),
                                                    {QStringLiteral("Иванова А. П., секретарь"), QStringLiteral(" "),
                                                     QStringLiteral("Петров С. И., заведующий")}},
                                         folder.filePath(QStringLiteral("act.pdf")));
        QCOMPARE(act.number, 1);
        QCOMPARE(act.organization, (Organization{QStringLiteral("Колледж № 1"), QStringLiteral("г. Москва, ул. Садовая, д. 1")}));
        QCOMPARE(act.reason, QStringLiteral("истёк срок хранения"));
        QCOMPARE(act.destroyers, (QStringList{QStringLiteral("Иванова А. П., секретарь"), QStringLiteral("Петров С. И., заведующий")}));
        QCOMPARE(act.key, 7);
        QCOMPARE(act.person, QStringLiteral("Сидоров Пётр Ильич"));
        QCOMPARE(act.fields, (QStringList{QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество"),
                                          QStringLiteral("Адрес по прописке"), QStringLiteral("Мобильный телефон"),
                                          QStringLiteral("Сведения о заболеваниях")}));
        QCOMPARE(act.host, QSysInfo::machineHostName());
        QCOMPARE(act.onServer, r.onServer);
        // Not the name as typed: the file's full path, the server's address as the session reached it.
        QCOMPARE(act.registerName, r.onServer ? QStringLiteral("postgresql://postgres@/%1?host=%2&port=5432")
                                                    .arg(r.target.section(u'/', 3).section(u'?', 0, 0), server->socketFolder())
                                              : QFileInfo(r.target).canonicalFilePath());
        QVERIFY2(act.time >= start && act.time <= QDateTime::currentDateTimeUtc(), qPrintable(act.time.toString()));
        QCOMPARE(act.account, r.onServer ? QStringLiteral("postgres") : JournalSchema::accountName());
        QCOMPARE(actionsOf(act), (QStringList{QStringLiteral("добавление"), QStringLiteral("изменение"), QStringLiteral("уничтожение")}));
        QCOMPARE(act.extract[1].what, QStringLiteral("Сведения о заболеваниях"));
        QCOMPARE(act.extract[0].what, QStringLiteral("значений полей: 5"));
        QCOMPARE(act.extract[2].author, act.account);
        QCOMPARE(act.extract[2].time, act.time);
        QCOMPARE(contentOf(folder.filePath(QStringLiteral("act.pdf"))), QByteArray("1"));
        // The kept act holds no more than the act: no value the act does not print.
        QCOMPARE(keptAct(r.target, 7), act);
        const QString kept = r.value(QStringLiteral("SELECT \"Акт\" FROM \"АктыУничтожения\""));
        for (const QString &value : personal)
            QVERIFY2(!kept.contains(value), qPrintable(value));
        // The next act takes the next number.
        QCOMPARE(eraseHere(r.target, {8, QStringLiteral("отзыв согласия"), {}}, folder.filePath(QStringLiteral("act8.pdf"))).number, 2);
        QCOMPARE(keptAct(r.target, 7).number, 1);
    }

    // A record that a fill brought in (demo, import-mdb, copy) has no insert of its own: the
    // extract starts with that fill.
    void extractStartsWithTheFillThatBroughtTheRecordIn()
    {
        QTemporaryDir folder;
        QCOMPARE(runTool(folder.path(), {QStringLiteral("demo"), QStringLiteral("r.mdb"), QStringLiteral("3")}).exitCode, 0);
        const QString target = folder.filePath(QStringLiteral("r.mdb"));
        {
            Clerk clerk(target);
            clerk.change(QStringLiteral("Группа"), QStringLiteral("ПИ-99"));
            clerk.students.post();
        }
        const ErasureAct changed = eraseHere(target, {1, QStringLiteral("r"), {}}, folder.filePath(QStringLiteral("a1.pdf")));
        QCOMPARE(actionsOf(changed), (QStringList{QStringLiteral("заполнение"), QStringLiteral("изменение"), QStringLiteral("уничтожение")}));
        QVERIFY2(changed.extract[0].what.startsWith(QStringLiteral("загружено записей: 3 из ")), qPrintable(changed.extract[0].what));
        const ErasureAct untouched = eraseHere(target, {2, QStringLiteral("r"), {}}, folder.filePath(QStringLiteral("a2.pdf")));
        QCOMPARE(actionsOf(untouched), (QStringList{QStringLiteral("заполнение"), QStringLiteral("уничтожение")}));
        // A record that another program wrote with an erased one's key, erased in turn, leaves the
        // first erase's entry, which the first act names.
        {
            Clerk clerk(target);
            QSqlQuery insert(clerk.connection.database());
            QVERIFY(insert.exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (1, 'Новый')").arg(table)));
        }
        const ErasureAct again = eraseHere(target, {1, QStringLiteral("r"), {}}, folder.filePath(QStringLiteral("a3.pdf")));
        QCOMPARE(actionsOf(again), (QStringList{QStringLiteral("уничтожение"), QStringLiteral("добавление"), QStringLiteral("уничтожение")}));
        QCOMPARE(again.extract[0], changed.extract.back());
        Connection connection(QStringLiteral("history"));
        connection.open(target);
        QCOMPARE(Journal(connection).history(1).size(), std::size_t(2));
        QCOMPARE(keptAct(target, 1).number, again.number);
    }

    // The reason is required, said in Russian before anything is destroyed.
    void eraseWithoutAReasonDestroysNothing_data()
    {
        QTest::addColumn<bool>("onServer");
        QTest::addColumn<QStringList>("reason");
        for (const bool onServer : {false, true}) {
            QTest::addRow("%s, none", onServer ? "server" : "file") << onServer << QStringList{};
            QTest::addRow("%s, blank", onServer ? "server" : "file") << onServer << QStringList{QStringLiteral("--reason"), QStringLiteral("  ")};
        }
    }
    void eraseWithoutAReasonDestroysNothing()
    {
        requireEngine();
        QFETCH(QStringList, reason);
        const Register r = newRegister();
        addStudents(r);
        QTemporaryDir folder;
        const ToolRun run = runTool(folder.path(), QStringList{QStringLiteral("erase"), r.target, QStringLiteral("7"), QStringLiteral("--yes")} + reason);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith(QStringLiteral("Укажите причину уничтожения данных")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Ничего не уничтожено")), qPrintable(run.err));
        QCOMPARE(r.value(QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringLiteral("2"));
        QCOMPARE(r.value(QStringLiteral("SELECT count(*) FROM \"ЖурналЗначения\" WHERE \"После\" = '%1'").arg(personal[2])), QStringLiteral("1"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // An act that names a folder is refused before the erase: the record, its journal and the
    // folder stay as they were.
    void actNamingAFolderDestroysNothing_data() { bothEngines(); }
    void actNamingAFolderDestroysNothing()
    {
        requireEngine();
        const Register r = newRegister();
        addStudents(r);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Акты")));
        writeFile(folder.filePath(QStringLiteral("Акты/акт 1.pdf")), "kept");
        const ToolRun run = runTool(folder.path(), {QStringLiteral("erase"), r.target, QStringLiteral("7"), QStringLiteral("--yes"),
                                                    QStringLiteral("--reason"), QStringLiteral("r"), QStringLiteral("--act"), QStringLiteral("Акты")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("«Акты»: на этом месте папка")) && run.err.contains(QStringLiteral("ничего не уничтожено")),
                 qPrintable(run.err));
        QCOMPARE(r.value(QStringLiteral("SELECT \"ФамилияСТ\" FROM %1 WHERE \"Код\" = 7").arg(table)), QStringLiteral("Сидоров"));
        QCOMPARE(r.value(QStringLiteral("SELECT count(*) FROM \"ЖурналЗначения\" WHERE \"После\" = '%1'").arg(personal[2])), QStringLiteral("1"));
        QCOMPARE(r.value(QStringLiteral("SELECT count(*) FROM \"АктыУничтожения\"")), QStringLiteral("0"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("Акты")});
        QCOMPARE(contentOf(folder.filePath(QStringLiteral("Акты/акт 1.pdf"))), QByteArray("kept"));
    }

    // The tool writes the act as the personal-data rules ask, and prints the kept act again at any
    // time: after the commit the act's file can still be lost (a crash, a full disk), never the act.
    void toolWritesTheActAndPrintsItAgain_data() { bothEngines(); }
    void toolWritesTheActAndPrintsItAgain()
    {
        requireEngine();
        const Register r = newRegister();
        addStudents(r);
        QTemporaryDir folder;
        QCOMPARE(runTool(folder.path(), {QStringLiteral("organization"), r.target, QStringLiteral("Колледж № 1"),
                                         QStringLiteral("г. Москва, ул. Садовая, д. 1")}).exitCode, 0);
        const ToolRun erased = runTool(folder.path(), {QStringLiteral("erase"), r.target, QStringLiteral("7"), QStringLiteral("--yes"),
                                                       QStringLiteral("--reason"), QStringLiteral("истёк срок хранения"),
                                                       QStringLiteral("--by"), QStringLiteral("Иванова А. П., секретарь"),
                                                       QStringLiteral("--by"), QStringLiteral("Петров С. И., заведующий")});
        QVERIFY2(erased.exitCode == 0, qPrintable(erased.err));
        QVERIFY2(erased.out.startsWith(QStringLiteral("Запись с кодом 7 уничтожена; акт № 1 записан в «Акт уничтожения записи 7.pdf»")),
                 qPrintable(erased.out));
        const QString first = pdfText(folder.filePath(QStringLiteral("Акт уничтожения записи 7.pdf"))).simplified();
        const QStringList expected{
            QStringLiteral("Акт № 1 об уничтожении персональных данных"),
            QStringLiteral("Оператор персональных данных (наименование и адрес): Колледж № 1, г. Москва, ул. Садовая, д. 1"),
            QStringLiteral("Сидоров Пётр Ильич (код записи 7)"),
            QStringLiteral("Причина уничтожения: истёк срок хранения"),
            QStringLiteral("Иванова А. П., секретарь ________________ (подпись)"),
            QStringLiteral("Петров С. И., заведующий ________________ (подпись)"),
            (r.onServer ? QStringLiteral("с компьютера ") : QStringLiteral("на компьютере ")) + QSysInfo::machineHostName(),
            r.onServer ? QStringLiteral("pg_dump") : QStringLiteral("В резервных копиях рядом с реестром записи нет."),
            QStringLiteral("добавление"),
            QStringLiteral("уничтожение"),
        };
        for (const QString &text : expected)
            QVERIFY2(withoutSpaces(first).contains(withoutSpaces(text)), qPrintable(text + QStringLiteral(" in: ") + first));
        for (const QString &value : personal)
            QVERIFY2(!first.contains(value), qPrintable(value));

        const ToolRun again = runTool(folder.path(), {QStringLiteral("act"), r.target, QStringLiteral("7"), QStringLiteral("again.pdf")});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(again.out, QStringLiteral("Акт № 1 об уничтожении записи с кодом 7 записан в «again.pdf»\n"));
        const QString second = pdfText(folder.filePath(QStringLiteral("again.pdf"))).simplified();
        for (const QString &text : expected)
            QVERIFY2(withoutSpaces(second).contains(withoutSpaces(text)), qPrintable(text + QStringLiteral(" in: ") + second));
        QVERIFY2(second.contains(QStringLiteral("Экземпляр напечатан повторно")), qPrintable(second));
        QVERIFY(!first.contains(QStringLiteral("Экземпляр напечатан повторно")));
        const ToolRun none = runTool(folder.path(), {QStringLiteral("act"), r.target, QStringLiteral("8"), QStringLiteral("none.pdf")});
        QCOMPARE(none.exitCode, 1);
        QVERIFY2(none.err.contains(QStringLiteral("нет акта уничтожения записи с кодом 8")), qPrintable(none.err));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("none.pdf"))));
    }

    // The copies that hold the record are found by opening each and looking for the key, in its
    // table or, once deleted, among its journal's values; a copy that cannot be read is named as
    // unchecked. Each leaves the rotation after as many copies as the act says.
    void copiesThatHoldTheRecordAreLookedInto_data()
    {
        QTest::addColumn<bool>("madeToday");
        QTest::newRow("today's copy not made yet") << false;
        QTest::newRow("today's copy made") << true;
    }
    void copiesThatHoldTheRecordAreLookedInto()
    {
        QFETCH(bool, madeToday);
        TestDatabase db;
        const QDate today = QDate::currentDate();
        SafetyCopies copies(db.path());
        db.exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (8, 'Другой')").arg(table));
        copies.addCopy(today.addDays(-4));  // before the record came
        db.exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\", \"ТелМобСТ\") VALUES (7, 'Сидоров', '%2')").arg(table, personal[1]));
        const QString inTable = copies.addCopy(today.addDays(-3));
        db.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" = 7").arg(table));
        const QString inJournal = copies.addCopy(today.addDays(-2));
        const QString damaged = copies.copyName(today.addDays(-1));
        writeFile(damaged, QByteArray(4096, 'x'));
        writeFile(QDir(copies.folder()).filePath(QStringLiteral("заметки.txt")), "not a copy");
        QStringList newestFirst{damaged, inJournal, inTable};
        if (madeToday)
            newestFirst.prepend(copies.addCopy(today));
        QTemporaryDir folder;
        const ErasureAct act = eraseHere(db.path(), {7, QStringLiteral("r"), {}}, folder.filePath(QStringLiteral("act.pdf")));
        QCOMPARE(act.copiesProblem, QString());
        QCOMPARE(int(act.copies.size()), newestFirst.size());
        for (int i = 0; i < newestFirst.size(); ++i) {
            const HeldCopy &copy = act.copies[std::size_t(i)];
            QCOMPARE(copy.path, newestFirst[i]);
            QCOMPARE(copy.copiesLeft, SafetyCopies::kept - i);
            QCOMPARE(copy.leavesBy, today.addDays(SafetyCopies::kept - i - (madeToday ? 0 : 1)));
            QCOMPARE(copy.unchecked.isEmpty(), newestFirst[i] != damaged);
        }
        const QStringList remains = remainsOfRecord(act);
        QVERIFY2(remains.filter(inTable).size() == 1 && remains.filter(QStringLiteral("не проверена")).filter(damaged).size() == 1,
                 qPrintable(remains.join(u'\n')));
        // The rotation removes the oldest that holds it exactly when the act says.
        const HeldCopy &oldest = act.copies.back();
        for (int made = 1; made < oldest.copiesLeft; ++made)
            copies.addCopy(today);
        QVERIFY(QFileInfo::exists(oldest.path));
        copies.addCopy(today);
        QVERIFY(!QFileInfo::exists(oldest.path));
    }

    // The copies still to come are counted as Russian counts them.
    void rotationIsCountedInRussian_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1") << 1 << QStringLiteral("после ещё 1 копии (при одной копии в день — к 03.01.2027)");
        QTest::newRow("11") << 11 << QStringLiteral("после ещё 11 копий");
        QTest::newRow("21") << 21 << QStringLiteral("после ещё 21 копии");
        QTest::newRow("30") << 30 << QStringLiteral("после ещё 30 копий");
    }
    void rotationIsCountedInRussian()
    {
        QFETCH(int, left);
        QFETCH(QString, expected);
        ErasureAct act;
        act.copies.push_back({QStringLiteral("/копии/БД Анкета 2027-01-02.mdb"), left, QDate(2027, 1, 3), {}});
        const QString told = remainsOfRecord(act).constFirst();
        QVERIFY2(told.startsWith(QStringLiteral("Резервная копия «/копии/БД Анкета 2027-01-02.mdb» — выйдет из ротации ")) &&
                     told.contains(expected),
                 qPrintable(told));
    }

    // The original that a conversion from the old program kept beside the register may hold the
    // record: the act names it.
    void keptOriginalOfAnImportIsNamed()
    {
        TestDatabase db;
        db.exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\") VALUES (7, 'Сидоров')").arg(table));
        const QStringList kept{QStringLiteral("БД Анкета (до импорта 2026-09-01 14-05-09).mdb"),
                               QStringLiteral("БД Анкета (до импорта 2026-09-01 14-05-09, 2).mdb")};
        for (const QString &name : kept + QStringList{QStringLiteral("БД Анкета (до импорта).mdb"), QStringLiteral("Другой (до импорта 2026-09-01 14-05-09).mdb")})
            writeFile(QDir(db.folder()).filePath(name), "Standard Jet DB");
        QTemporaryDir folder;
        const ErasureAct act = eraseHere(db.path(), {7, QStringLiteral("r"), {}}, folder.filePath(QStringLiteral("act.pdf")));
        QCOMPARE(act.keptOriginals, (QStringList{QDir(db.folder()).filePath(kept[0]), QDir(db.folder()).filePath(kept[1])}));
        QVERIFY(remainsOfRecord(act).filter(kept[0]).size() == 1);
    }

    // A file keeps no byte of the values destroyed, neither in its free space nor in the act it keeps.
    void fileKeepsNoByteOfTheErasedValues()
    {
        Register r;
        r.file = std::make_unique<TestDatabase>();
        r.target = r.file->path();
        addStudents(r);
        QTemporaryDir folder;
        eraseHere(r.target, {7, QStringLiteral("r"), {}}, folder.filePath(QStringLiteral("act.pdf")));
        const QByteArray bytes = contentOf(r.target);
        for (const QString &value : personal)
            QVERIFY2(!bytes.contains(value.toUtf8()), qPrintable(value));
        QVERIFY(bytes.contains(QByteArrayLiteral("Другой")));
    }

    // On a server the planner's statistics, which every clerk and the read-only role may read,
    // hold the record's values until the next analysis: the erase analyses the tables at once.
    void statisticsForgetTheErasedRecord()
    {
        if (!server)
            SKIP_WITHOUT_FIXTURE(qPrintable(TestServer::missingPrograms()));
        Register r;
        r.onServer = true;
        r.server = server.get();
        r.target = server->createStudentDatabase();
        addStudents(r);
        r.exec(QStringLiteral("INSERT INTO %1 (\"Код\", \"ФамилияСТ\", \"ТелМобСТ\") SELECT 100 + n, 'Студент' || n, '+7 900 000-00-' || n "
                              "FROM generate_series(10, 40) AS n").arg(table));
        r.exec(QStringLiteral("ANALYZE"));
        const QString dean = r.asClerk(QStringLiteral("dean"));
        r.exec(QStringLiteral("REVOKE INSERT, UPDATE, DELETE ON %1 FROM dean").arg(table));
        const QString statistics = QStringLiteral(
            "SELECT string_agg(coalesce(most_common_vals::text, '') || coalesce(histogram_bounds::text, ''), ' ') "
            "FROM pg_stats WHERE tablename = '%1'");
        const QString before = server->value(dean, statistics.arg(StudentRecord::tableName));
        QVERIFY2(before.contains(QStringLiteral("Сидоров")) && before.contains(personal[1]), qPrintable(before));
        QVERIFY(r.value(statistics.arg(JournalSchema::values)).contains(personal[2]));
        QTemporaryDir folder;
        eraseHere(r.target, {7, QStringLiteral("r"), {}}, folder.filePath(QStringLiteral("act.pdf")));
        const QString after = server->value(dean, statistics.arg(StudentRecord::tableName));
        QVERIFY2(!after.contains(QStringLiteral("Сидоров")) && !after.contains(personal[1]), qPrintable(after));
        QVERIFY(after.contains(QStringLiteral("Студент")));
        const QString values = r.value(statistics.arg(JournalSchema::values));
        for (const QString &value : personal)
            QVERIFY2(!values.contains(value), qPrintable(values));
    }

    // Only the register's owner erases on a server: a clerk who may delete students and read the
    // journal is refused before anything is destroyed.
    void onlyTheOwnerErases()
    {
        if (!server)
            SKIP_WITHOUT_FIXTURE(qPrintable(TestServer::missingPrograms()));
        Register r;
        r.onServer = true;
        r.server = server.get();
        r.target = server->createStudentDatabase();
        addStudents(r);
        const QString clerk = r.asClerk(QStringLiteral("clerk2"));
        r.exec(QStringLiteral("GRANT SELECT ON \"Журнал\", \"ЖурналЗначения\" TO clerk2"));
        QTemporaryDir folder;
        const ToolRun run = runTool(folder.path(), {QStringLiteral("erase"), clerk, QStringLiteral("7"), QStringLiteral("--yes"),
                                                    QStringLiteral("--reason"), QStringLiteral("r")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("может только владелец реестра (роль «postgres»); ничего не уничтожено")), qPrintable(run.err));
        QCOMPARE(r.value(QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringLiteral("2"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // The kept act is read strictly: what is wrong with it is said, never a half-read act printed.
    void keptActIsReadStrictly_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");  // undefined: the field removed
        QTest::addColumn<QString>("expected");
        QTest::newRow("not JSON") << QString() << QJsonValue() << QStringLiteral("это не запись акта");
        QTest::newRow("other format") << QStringLiteral("format") << QJsonValue(3) << QStringLiteral("другой версией программы (формат 3)");
        QTest::newRow("number missing") << QStringLiteral("number") << QJsonValue(QJsonValue::Undefined)
                                        << QStringLiteral("в акте нет поля «number» нужного вида");
        QTest::newRow("key not whole") << QStringLiteral("key") << QJsonValue(7.5) << QStringLiteral("в акте поле «key» не целое число");
        QTest::newRow("time not a time") << QStringLiteral("time") << QJsonValue(QStringLiteral("вчера"))
                                         << QStringLiteral("в акте поле «time» не время");
        QTest::newRow("destroyer not text") << QStringLiteral("destroyers") << QJsonValue(QJsonArray{1})
                                            << QStringLiteral("в акте в поле «destroyers» не текст");
        QTest::newRow("extract entry not a record") << QStringLiteral("extract") << QJsonValue(QJsonArray{QStringLiteral("x")})
                                                    << QStringLiteral("в событии выписки № 1 не запись");
        QTest::newRow("copy without its day") << QStringLiteral("copies")
                                              << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("p")},
                                                                                   {QStringLiteral("copiesLeft"), 3},
                                                                                   {QStringLiteral("unchecked"), QString()}}})
                                              << QStringLiteral("в резервной копии № 1 нет поля «leavesBy» нужного вида");
    }
    void keptActIsReadStrictly()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        ErasureAct act;
        act.number = 3;
        act.time = QDateTime::currentDateTimeUtc();
        act.key = 7;
        act.extract.push_back({4, act.time, QStringLiteral("clerk1"), QStringLiteral("уничтожение"), QString()});
        QCOMPARE(actFromJson(actToJson(act)), act);
        QByteArray json = "{";
        if (!field.isEmpty()) {
            QJsonObject object = QJsonDocument::fromJson(actToJson(act)).object();
            if (value.isUndefined())
                object.remove(field);
            else
                object[field] = value;
            json = QJsonDocument(object).toJson();
        }
        const QString told = errorOf([&] { actFromJson(json); });
        QVERIFY2(told.startsWith(QStringLiteral("Акт уничтожения")) && told.contains(expected), qPrintable(told));
    }

    // An act kept before the archive existed has no word of it, and prints as one of a record that
    // was in the list; a later act keeps where the record was.
    void actsBeforeTheArchiveStillRead()
    {
        ErasureAct act;
        act.time = QDateTime::currentDateTimeUtc();
        act.archived = QStringLiteral("выпуск, 30.06.2025");
        QCOMPARE(actFromJson(actToJson(act)), act);
        QJsonObject earlier = QJsonDocument::fromJson(actToJson(act)).object();
        earlier.remove(QStringLiteral("archived"));
        earlier[QStringLiteral("format")] = 1;
        QCOMPARE(actFromJson(QJsonDocument(earlier).toJson()).archived, QString());
    }

    // A restore of a copy made before an erase keeps its act: it still prints again, the
    // institution stays as it was set since, and the next act takes the next number.
    void restoreKeepsTheActsAndTheInstitution()
    {
        Register r;
        r.file = std::make_unique<TestDatabase>();
        r.target = r.file->path();
        addStudents(r);
        const QString folder = r.file->folder();
        QCOMPARE(runTool(folder, {QStringLiteral("backup"), r.target, QStringLiteral("before.mdb")}).exitCode, 0);
        QCOMPARE(runTool(folder, {QStringLiteral("organization"), r.target, QStringLiteral("Колледж"), QStringLiteral("Москва")}).exitCode, 0);
        QCOMPARE(eraseHere(r.target, {7, QStringLiteral("r"), {}}, QDir(folder).filePath(QStringLiteral("act7.pdf"))).number, 1);
        const ToolRun restored = runTool(folder, {QStringLiteral("restore"), QStringLiteral("before.mdb"), r.target});
        QVERIFY2(restored.exitCode == 0, qPrintable(restored.err));
        QCOMPARE(keptAct(r.target, 7).number, 1);
        QCOMPARE(runTool(folder, {QStringLiteral("organization"), r.target}).out, QStringLiteral("Организация: Колледж\nАдрес: Москва\n"));
        QCOMPARE(eraseHere(r.target, {8, QStringLiteral("r"), {}}, QDir(folder).filePath(QStringLiteral("act8.pdf"))).number, 2);
    }

    // The act's file lost after the commit: the message says the record is gone and how to print
    // the act again, which then gives it whole.
    void actLostAfterTheCommitIsPrintedAgain()
    {
        Register r;
        r.file = std::make_unique<TestDatabase>();
        r.target = r.file->path();
        addStudents(r);
        const TestDatabase &db = *r.file;
        QTemporaryDir folder;
        const QString actPath = folder.filePath(QStringLiteral("act.pdf"));
        QString told;
        {
            Connection connection(QStringLiteral("eraser"));
            connection.open(db.path());
            told = errorOf([&] {
                Erasure::erase(connection, {7, QStringLiteral("r"), {}}, actPath, [&](const ErasureAct &, QIODevice &device) {
                    device.write("%PDF");
                    QDir().mkdir(actPath);  // what takes the name before the act does
                });
            });
        }
        QVERIFY2(told.startsWith(QStringLiteral("Запись с кодом 7 уничтожена, и акт № 1 сохранён в базе данных, но файл акта не записан: ")),
                 qPrintable(told));
        QVERIFY2(told.endsWith(QStringLiteral("Напечатайте акт снова: anketa-db act \"%1\" 7 \"%2\"").arg(db.path(), actPath)), qPrintable(told));
        QCOMPARE(db.rowCount(), 1);
        QCOMPARE(keptAct(db.path(), 7).person, QStringLiteral("Сидоров Пётр Ильич"));
        QVERIFY(QDir().rmdir(actPath));
        const ToolRun again = runTool(folder.path(), {QStringLiteral("act"), db.path(), QStringLiteral("7"), actPath});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY(pdfText(actPath).contains(QStringLiteral("Сидоров Пётр Ильич")));
    }
};

TEST_GUILESS_MAIN(ErasureTest)
#include "test_erasure.moc"
