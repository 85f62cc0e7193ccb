/*
 * Opens a register as one running program does, and brings two such programs into conflict over
 * the same record. One clerk saves first, so the other's post is refused; the chosen action is
 * then tried on the record in conflict, with a prepared answer to the question it raises. What
 * reached the register is read through a newly opened clerk, and what the first clerk sees is read
 * from its own data set.
 */
#include "tests/Clerk.h"

#include "records/StudentRecord.h"

#include <QtTest>

// The object's address goes into the connection name, so clerks alive at the same time have
// different names.
Clerk::Clerk(const QString &target, int lockTimeout)
    : connection(QStringLiteral("clerk-") + QString::number(quintptr(this))), students(QStringLiteral("TInfSt"))
{
    connection.setLockTimeout(lockTimeout);
    connection.open(target);
    students.setConnection(&connection);
    students.setTableName(StudentRecord::tableName);
    students.open();
}

Clerk::~Clerk()
{
    // Runs before the members are destroyed, so the data set is closed while its connection still
    // exists.
    students.close();
}

QString Clerk::current(const QString &field) const
{
    return students.fieldAsText(field);
}

void Clerk::change(const QString &field, const QString &text)
{
    // Posting is left to the caller, which can set further fields in the same edit first.
    students.edit();
    students.setFieldValue(field, text);
}

void verifyConflictChoice(const QString &target, const QString &action, ConflictChoice choice)
{
    const QString surname = QStringLiteral("ФамилияСТ"), name = QStringLiteral("ИмяСТ");
    // Both must open before either writes: each then starts from the same stored record, and the
    // later post meets a change it has not seen.
    Clerk mine(target), other(target);
    const QString key = mine.current(QStringLiteral("Код"));
    // What the register holds now, read afresh by the first student's key.
    const auto stored = [&](const QString &field) {
        // A new clerk for each call, so the answer does not come from the data set under test. A
        // lost record gives «<gone>», which fails the comparison.
        Clerk reader(target);
        return reader.students.locate(QStringLiteral("Код"), key) ? reader.current(field) : QStringLiteral("<gone>");
    };
    const auto shown = [&](int viewRow) { return mine.students.value(viewRow, mine.students.fieldIndex(surname)); };
    other.change(surname, QStringLiteral("Павлова-C1"));
    other.students.setFieldValue(name, QStringLiteral("Анна"));
    other.students.post();
    mine.change(surname, QStringLiteral("Павлова-C2"));
    const QString fieldLine = QStringLiteral("Фамилия: ваше «Павлова-C2», записано другим пользователем «Павлова-C1»");
    // Had the post gone through, this would hold «<no error>» and the next check would fail.
    const QString told = errorOf([&] { mine.students.post(); });
    QVERIFY2(told.contains(fieldLine) && told.contains(QStringLiteral("«Сохранить»")), qPrintable(told));
    QVERIFY(mine.students.isInConflict());
    QCOMPARE(mine.current(name), QStringLiteral("Анна"));  // only the other changed it: taken as it is

    QStringList asked;
    // Set after the refused post, so the count covers questions raised from here on.
    mine.students.setConflictQuestion([&](const QString &question) {
        asked << question;
        return choice;
    });
    bool withdrawn = false;
    const QString error = errorOf([&] {
        try {
            // «close» has no branch of its own and takes the last one, which writes pending
            // changes. The search looks for the surname in view row 2, hence the need for three
            // students.
            if (action == QLatin1String("move"))
                mine.students.last();
            else if (action == QLatin1String("search"))
                mine.students.locate(surname, shown(2).value_or(QString()));
            else if (action == QLatin1String("filter"))
                mine.students.setFilter(QStringLiteral("Код > 0"));
            else if (action == QLatin1String("insert"))
                mine.students.insert();
            else
                mine.students.writePendingChanges();
        } catch (const ActionWithdrawn &) {
            // Caught inside errorOf's work, so a withdrawn action also ends as «<no error>» and is
            // told apart by this flag.
            withdrawn = true;
        }
    });
    QCOMPARE(error, QStringLiteral("<no error>"));
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(fieldLine), qPrintable(asked[0]));

    const int firstStudent = action == QLatin1String("insert") ? 1 : 0;  // the new record went above it
    switch (choice) {
    case ConflictChoice::WriteMineOver:
        QCOMPARE(stored(surname), QStringLiteral("Павлова-C2"));
        // The first name saved by the other clerk survives, because this clerk changed the surname
        // alone.
        QCOMPARE(stored(name), QStringLiteral("Анна"));
        QVERIFY(!mine.students.isInConflict());
        QCOMPARE(shown(firstStudent), QStringLiteral("Павлова-C2"));
        break;
    case ConflictChoice::DropMine:
        QCOMPARE(stored(surname), QStringLiteral("Павлова-C1"));
        QVERIFY(!mine.students.isInConflict());
        QCOMPARE(shown(firstStudent), QStringLiteral("Павлова-C1"));
        break;
    case ConflictChoice::BackToRecord:
        QVERIFY(withdrawn);
        QCOMPARE(stored(surname), QStringLiteral("Павлова-C1"));
        QCOMPARE(mine.students.recNo(), 0);
        QCOMPARE(mine.students.state(), DataSetState::Edit);
        QCOMPARE(mine.current(), QStringLiteral("Павлова-C2"));
        QVERIFY(mine.students.isInConflict());
        // The explicit save writes over the other's surname; the count of questions staying at 1
        // shows that it did not ask again.
        mine.students.save();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(stored(surname), QStringLiteral("Павлова-C2"));
        QVERIFY(!mine.students.isInConflict());
        // The checks below are for an action that went on; here it was withdrawn.
        return;
    }
    QVERIFY(!withdrawn);
    // The action went on once the record was written or dropped.
    if (action == QLatin1String("move"))
        QCOMPARE(mine.students.recNo(), mine.students.recordCount() - 1);
    else if (action == QLatin1String("search"))
        QCOMPARE(mine.students.recNo(), 2);
    else if (action == QLatin1String("insert"))
        QCOMPARE(mine.students.state(), DataSetState::Insert);
    else
        QCOMPARE(mine.students.state(), DataSetState::Browse);
}

void addConflictChoiceRows()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<ConflictChoice>("choice");
    // Five actions with three answers make 15 rows. Columns and rows can be added only while a
    // test's data function runs, so this is called from one.
    for (const char *action : {"move", "search", "filter", "insert", "close"}) {
        QTest::addRow("%s, write mine over", action) << QString::fromLatin1(action) << ConflictChoice::WriteMineOver;
        QTest::addRow("%s, drop mine", action) << QString::fromLatin1(action) << ConflictChoice::DropMine;
        QTest::addRow("%s, back to the record", action) << QString::fromLatin1(action) << ConflictChoice::BackToRecord;
    }
}
