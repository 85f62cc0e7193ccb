// The records store on a real database file: moves, search, filter, insert, post, delete, the
// writing of pending changes, and what survives a refused or conflicting write.
#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/dataset/LiveView.h"
#include "records/dataset/StudentIdentity.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "records/UserFacingError.h"
#include "tests/Clerk.h"
#include "tests/FullDisk.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"

#include <QSqlDriver>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Column names as the database has them, used both as field names for the store and inside the
// tests' direct look at the file. `surname` and `group` carry most tests because the fixture's
// rows differ in just these two fields and one empty first name.
const QString surname = QStringLiteral("ФамилияСТ");
const QString group = QStringLiteral("Группа");

// Five students in two groups; Петров has no group at all, Сидорова an empty name.
struct Fixture {
    // Declaration order matters here: members are destroyed in reverse, so the store closes its
    // connection first, then the working folder object goes, and the database with its folder goes
    // last.
    TestDatabase db;
    std::unique_ptr<WorkingDirectory> cwd;
    std::unique_ptr<TDataModule3> store;
    // Keys in the order of insertion, so `keys[i]` belongs to view row i while no filter, order or
    // deletion has shifted the rows. Tests use it to look at a record in the file without asking
    // the store.
    QList<qint64> keys;

    Fixture()
    {
        // The order of these rows is the basis of the numbers the tests expect: 0 Иванов, 1
        // Петров, 2 Сидорова, 3 иванов, 4 Орлов. Group ПИ-21 holds rows 0 and 4, ЭК-22 rows 2 and
        // 3. The two spellings of Иванов differ in case alone, to show where comparison ignores
        // case. A field left out of a row is stored as a missing value, unlike the empty name
        // given to Сидорова.
        const QList<QPair<QString, QString>> rows[] = {
            {{surname, QStringLiteral("Иванов")}, {group, QStringLiteral("ПИ-21")}},
            {{surname, QStringLiteral("Петров")}},
            {{surname, QStringLiteral("Сидорова")}, {group, QStringLiteral("ЭК-22")}, {QStringLiteral("ИмяСТ"), QString()}},
            {{surname, QStringLiteral("иванов")}, {group, QStringLiteral("ЭК-22")}},
            {{surname, QStringLiteral("Орлов")}, {group, QStringLiteral("ПИ-21")}},
        };
        for (const auto &row : rows)
            keys << db.insert(row);
        openStore();
    }

    // Also used in the middle of a test to read the file afresh, after a column was added or bytes
    // were changed behind the store's back. The old store is destroyed before the new one opens,
    // and a change not yet posted goes with it, which closingDiscardsThePendingChange relies on.
    void openStore()
    {
        store.reset();
        // The store's open() takes no path and finds the register through the working folder, so
        // the folder is entered before the store opens. It is entered once and kept across
        // reopening.
        if (!cwd)
            cwd = std::make_unique<WorkingDirectory>(db.folder());
        store = std::make_unique<TDataModule3>();
        store->open();
    }

    TableDataSet &table() { return store->TInfSt; }
    // Starts editing a record of the view with one field changed, nothing written yet.
    void editAt(int viewRow, const QString &field, const QString &text)
    {
        // moveTo leaves the record that was current, so a change still pending there would be
        // written before this edit begins. Tests that call editAt twice post, save or cancel in
        // between.
        table().moveTo(viewRow);
        table().edit();
        table().setFieldValue(field, text);
    }
    QString current(const QString &field = surname) { return table().fieldAsText(field); }
};

// A bound control as the data source sees it: holds typed text until the store asks for it.
class TypedText : public DataLink {
public:
    // Registers itself with the source, which keeps a plain reference to it, so the object must
    // stay where it is and the destructor must take it off again. In each test it is declared
    // after the fixture and therefore dies before the store.
    TypedText(DataSource &source, QString field) : m_source(source), m_field(std::move(field)) { source.addLink(this); }
    ~TypedText() override { m_source.removeLink(this); }
    void sourceDestroyed() override {}  // always outlived by the store here
    // Puts the data set into editing at once but leaves the text here, as a control does while the
    // user is still typing. On an empty view beginEdit starts a new record instead. The record
    // gets the text later, through updateRecord, when the store is about to write.
    void type(const QString &text)
    {
        QVERIFY(m_source.beginEdit());
        m_pending = text;
    }
    void updateRecord() override
    {
        // The text is handed over once: it is cleared after setFieldValue has returned, so a later
        // call does not put it into another record that has become current. If setFieldValue
        // throws, the text stays here.
        if (m_pending) {
            m_source.dataSet()->setFieldValue(m_field, *m_pending);
            m_pending.reset();
        }
    }

private:
    DataSource &m_source;
    QString m_field;
    // Optional, so that an empty text that was typed still counts as typed, while nothing typed
    // leaves the field alone.
    std::optional<QString> m_pending;
};

// What the data set tells about the rows of its view, and what the view holds when it tells.
class RowLog : public DataLink {
public:
    // Logs from the moment it is made, so tests create it after moving to their starting row and
    // the preparation does not show in `told`.
    explicit RowLog(DataSource &source) : m_source(source) { source.addLink(this); }
    ~RowLog() override { m_source.removeLink(this); }
    void sourceDestroyed() override {}  // always outlived by the store here
    // Asks the table for its count during the call itself. The logged number thus proves that the
    // view already held the change when it was announced, as a list widget needs in order to
    // redraw correctly.
    void viewReset() override { told << QStringLiteral("reset to %1 rows").arg(table().recordCount()); }
    void rowsInserted(int first, int count) override
    {
        // Written as first and last row, both included: one row inserted at 2 into five gives
        // "inserted 2-2 of 6".
        told << QStringLiteral("inserted %1-%2 of %3").arg(first).arg(first + count - 1).arg(table().recordCount());
    }
    void rowsRemoved(int first, int count) override
    {
        told << QStringLiteral("removed %1-%2, %3 left").arg(first).arg(first + count - 1).arg(table().recordCount());
    }
    void rowChanged(int viewRow) override
    {
        // The value is read through the view at the announced row, so a wrong row number or a late
        // update of the view shows up as a wrong surname in the log.
        told << QStringLiteral("changed %1: %2").arg(viewRow).arg(table().value(viewRow, table().fieldIndex(surname))
                                                                       .value_or(QStringLiteral("<none>")));
    }
    QStringList told;

private:
    TableDataSet &table() const { return *m_source.dataSet(); }
    DataSource &m_source;
};

// Another program on the same file changes a record of its view and writes it.
void changeAndWrite(Clerk &other, int viewRow, const QList<QPair<QString, QString>> &values)
{
    // `other` has its own list, so viewRow counts in that list and not in the one under test. The
    // values go into one edit and reach the file with a single post.
    other.students.moveTo(viewRow);
    for (const auto &value : values)
        other.change(value.first, value.second);
    other.students.post();
}

// SQLite's own handle of the store's connection.
sqlite3 *handleOf(Connection &connection)
{
    // Qt returns the driver's handle as a QVariant that holds a `sqlite3 *`. data() points at that
    // stored pointer, hence the cast to a pointer to a pointer and the dereference. The result is
    // valid just as long as the connection stays open.
    const QVariant handle = connection.database().driver()->handle();
    return *static_cast<sqlite3 *const *>(handle.data());
}

// Refuses one kind of statement on a connection while it lives, as SQLite refuses what it cannot
// do: the statement fails, the others run.
class Refusal {
public:
    Refusal(Connection &connection, int action) : m_handle(handleOf(connection)), m_action(action)
    {
        // SQLite calls the authorizer while it prepares a statement and the trace when a statement
        // starts to run. Together they mark where one statement ends and the next begins. Both are
        // given `this`, so the object must not be moved while it is installed.
        sqlite3_set_authorizer(m_handle, &Refusal::decide, this);
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &Refusal::started, this);
    }
    ~Refusal()
    {
        // Both callbacks are taken off before the object goes, since SQLite would otherwise call
        // them with a pointer to a dead object. The connection must still be open at this point,
        // so a Refusal lives in a block inside the store's lifetime.
        sqlite3_set_authorizer(m_handle, nullptr, nullptr);
        sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
    }

private:
    // A statement is refused by what it is, its first action as it is prepared: a write whose
    // journal's triggers read is a write, not a read.
    static int decide(void *self, int action, const char *, const char *, const char *, const char *)
    {
        // SQLite asks several times for one statement, once for each thing it touches. The first
        // action is noted and the later answers follow it, so an UPDATE that reads columns is
        // still judged as an update when SELECT is refused. A denial makes the preparation fail
        // with "not authorized".
        auto *refusal = static_cast<Refusal *>(self);
        if (refusal->m_statementAction == 0)
            refusal->m_statementAction = action;
        return refusal->m_statementAction == refusal->m_action ? SQLITE_DENY : SQLITE_OK;
    }
    // Each statement runs before the next is prepared.
    static int started(unsigned, void *self, void *, void *)
    {
        // Zero means that no action has been noted yet, so the next preparation starts with a
        // clean judgement.
        static_cast<Refusal *>(self)->m_statementAction = 0;
        return 0;
    }
    sqlite3 *m_handle;
    int m_action;
    int m_statementAction = 0;
};

}  // namespace

// Each test works on a database of its own and compares two views of it: what the store shows
// through `f.table()`, and what the file holds through `f.db`, which reads past the store. Errors
// are caught by errorOf, which returns the message, or "<no error>" if nothing was thrown. Where
// another program's change has to arrive by itself, a QTRY macro keeps the event loop running
// until it does. Without such a wait the store meets the change in its own next write.
class StoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void movesStopAtTheEnds()
    {
        Fixture f;
        QCOMPARE(f.current(), QStringLiteral("Иванов"));
        // A move past either end is no error and changes nothing: prior at row 0 stays at 0, and
        // next at row 4, the last of five, stays at 4.
        f.table().prior();
        QCOMPARE(f.table().recNo(), 0);
        f.table().last();
        QCOMPARE(f.current(), QStringLiteral("Орлов"));
        f.table().next();
        QCOMPARE(f.table().recNo(), 4);
        f.table().prior();
        QCOMPARE(f.current(), QStringLiteral("иванов"));
        f.table().first();
        QCOMPARE(f.table().recNo(), 0);
    }

    // Without records the current number is -1, moves do nothing and a field reads as empty text.
    // Deleting is the exception and throws, because there is nothing it could have meant.
    void emptyTableHasNoCurrentRecord()
    {
        TestDatabase db;
        WorkingDirectory cwd(db.folder());
        TDataModule3 store;
        store.open();
        QVERIFY(store.TInfSt.isEmpty());
        QCOMPARE(store.TInfSt.recNo(), -1);
        store.TInfSt.next();
        QCOMPARE(store.TInfSt.fieldAsText(QStringLiteral("Код")), QString());
        QCOMPARE(errorOf([&] { store.TInfSt.deleteRecord(); }),
                 QStringLiteral("TInfSt: Cannot perform this operation on an empty dataset"));
    }

    // The first student added elsewhere to an empty register becomes the current record, as
    // opening the register would make it, and typing into it edits it.
    void firstStudentAddedElsewhereBecomesCurrent()
    {
        TestDatabase db;
        WorkingDirectory cwd(db.folder());
        TDataModule3 store;
        store.open();
        TableDataSet &table = store.TInfSt;
        QCOMPARE(table.recNo(), -1);
        const qint64 key = db.insert({{surname, QStringLiteral("Новикова")}});
        // The row comes in through the event loop, which QTRY_COMPARE keeps running. A plain
        // comparison would look before the store had a chance to read the insert.
        QTRY_COMPARE(table.recordCount(), 1);
        QCOMPARE(table.recNo(), 0);
        QCOMPARE(table.fieldAsText(surname), QStringLiteral("Новикова"));
        // Begins the edit through the data source, as a bound control would, and must reach the
        // record that has just appeared. With the current number still at -1 it would open a new
        // record and the count at the end would be 2.
        QVERIFY(store.DSInfST.beginEdit());
        QCOMPARE(table.state(), DataSetState::Edit);
        table.setFieldValue(surname, QStringLiteral("Новикова-Петрова"));
        table.post();
        QCOMPARE(db.stored(key, surname), QStringLiteral("Новикова-Петрова"));
        QCOMPARE(table.recordCount(), 1);
    }

    void locate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("recNo");
        // Without a filter the test starts from row 2, so the cases also show that the search
        // covers rows before the current one: "ИВАНОВ" is found at 0, not at 3 which lies ahead. A
        // search that fails leaves the place at 2.
        QTest::newRow("exact") << QStringLiteral("Орлов") << QString() << true << 4;
        QTest::newRow("other case finds the first in the view") << QStringLiteral("ИВАНОВ") << QString() << true << 0;
        QTest::newRow("part of a name") << QStringLiteral("Иван") << QString() << false << 2;
        QTest::newRow("empty text is not a missing value") << QString() << QString() << false << 2;
        // Under this filter the view is Сидорова, иванов. Table row 0 also matches "Иванов" but is
        // not in the view, so the answer is view row 1. The next case has its sole match outside
        // the view and therefore finds nothing.
        QTest::newRow("the view's match wins") << QStringLiteral("Иванов") << QStringLiteral("Группа='ЭК-22'") << true << 1;
        QTest::newRow("match outside the view") << QStringLiteral("Орлов") << QStringLiteral("Группа='ЭК-22'") << false << 0;
    }

    void locate()
    {
        QFETCH(QString, text);
        QFETCH(QString, filter);
        QFETCH(bool, found);
        QFETCH(int, recNo);
        Fixture f;
        if (filter.isEmpty())
            f.table().moveTo(2);
        else
            f.table().setFilter(filter);
        QCOMPARE(f.table().locate(surname, text), found);
        QCOMPARE(f.table().recNo(), recNo);
    }

    void locateFindsAnEmptyValueButNotAMissingOne()
    {
        Fixture f;
        // Сидорова is the one record with an empty first name; the others have none at all. In the
        // second search Петров has no group, and that missing value must not pass for empty text.
        QVERIFY(f.table().locate(QStringLiteral("ИмяСТ"), QString()));
        QCOMPARE(f.current(), QStringLiteral("Сидорова"));
        QVERIFY(!f.table().locate(group, QString()));
    }

    void filterReplacesTheView()
    {
        Fixture f;
        // Written in lower case on purpose: filter comparison ignores case, so this finds both
        // records of ПИ-21.
        f.table().setFilter(QStringLiteral("Группа='пи-21'"));
        QCOMPARE(f.table().recordCount(), 2);
        QCOMPARE(f.table().recNo(), 0);
        // NULL is matched by the equals sign here, unlike in SQL, and stands for a missing value.
        // The view becomes Петров, Сидорова, иванов in table order, and the former current record
        // is not among them, so the first row becomes current.
        f.table().setFilter(QStringLiteral("Группа='ЭК-22' OR Группа=NULL"));
        QCOMPARE(f.table().recordCount(), 3);
        QCOMPARE(f.current(), QStringLiteral("Петров"));
        f.table().setFilter(QStringLiteral("Группа='нет такой'"));
        QVERIFY(f.table().isEmpty());
        QCOMPARE(f.table().recNo(), -1);
    }

    void sameFilterTwiceWritesNothingAndStays()
    {
        Fixture f;
        const QString expression = QStringLiteral("Группа='ЭК-22'");
        f.table().setFilter(expression);
        f.table().next();
        TypedText typed(f.store->DSInfST, surname);
        typed.type(QStringLiteral("Новая"));
        // Setting the filter already in force must not count as a move. If it did, the typed text
        // would be collected and written and the place would go back to row 0. The stored surname
        // is still the old one, so the text was not even asked for.
        f.table().setFilter(expression);
        QCOMPARE(f.table().recNo(), 1);
        QCOMPARE(f.table().state(), DataSetState::Edit);
        QCOMPARE(f.db.stored(f.keys[3], surname), QStringLiteral("иванов"));
    }

    void badFilterKeepsTheViewAndThePendingChange()
    {
        Fixture f;
        f.table().setFilter(QStringLiteral("Группа='ПИ-21'"));
        f.table().next();
        f.table().edit();
        f.table().setFieldValue(surname, QStringLiteral("Орлова"));
        // The quotes around the value are missing. The expression is checked before anything else
        // happens, so the refusal comes before the pending change is written: the file still has
        // Орлов, and the old filter, row and edit are kept.
        const QString message = errorOf([&] { f.table().setFilter(QStringLiteral("Группа=ПИ-21")); });
        QVERIFY2(message.contains(QStringLiteral("'ПИ-21'")), qPrintable(message));
        QCOMPARE(f.table().recordCount(), 2);
        QCOMPARE(f.table().recNo(), 1);
        QCOMPARE(f.table().state(), DataSetState::Edit);
        QCOMPARE(f.table().filter(), QStringLiteral("Группа='ПИ-21'"));
        QCOMPARE(f.db.stored(f.keys[4], surname), QStringLiteral("Орлов"));
    }

    void pendingChangeIsWrittenByTheNextMove()
    {
        Fixture f;
        f.table().moveTo(1);
        TypedText typed(f.store->DSInfST, group);
        typed.type(QStringLiteral("ТМ-23"));
        QCOMPARE(f.table().state(), DataSetState::Edit);
        // The move first asks the control for its text, posts the record, and then goes on. The
        // text thus lands in Петров, where it was typed, and not in the record moved to.
        f.table().next();
        QCOMPARE(f.table().state(), DataSetState::Browse);
        QCOMPARE(f.db.stored(f.keys[1], group), QStringLiteral("ТМ-23"));
        f.table().prior();
        QCOMPARE(f.current(group), QStringLiteral("ТМ-23"));
    }

    void untouchedEditIsNotWritten()
    {
        Fixture f;
        // The trigger makes an UPDATE of the table fail. The move below can therefore succeed only
        // if no UPDATE was sent, which proves more than comparing the stored value, as that would
        // be the same either way.
        f.db.exec(QStringLiteral("CREATE TRIGGER no_updates BEFORE UPDATE ON \"ИформацияОСтуденте\" "
                                 "BEGIN SELECT RAISE(ABORT, 'updates refused'); END"));
        f.table().edit();
        f.table().setFieldValue(surname, QStringLiteral("Иванов"));  // the same text it had
        f.table().next();
        QCOMPARE(f.table().recNo(), 1);
    }

    void insertOpensARecordAboveTheCurrentOne()
    {
        Fixture f;
        f.table().moveTo(2);
        f.table().insert();
        QCOMPARE(f.table().state(), DataSetState::Insert);
        QCOMPARE(f.table().recNo(), 2);
        QCOMPARE(f.table().recordCount(), 6);
        // The new record takes place 2 and the ones from there on shift down by one, so Сидорова
        // is now at 3.
        QCOMPARE(f.table().value(3, 1), QStringLiteral("Сидорова"));
        // Abandoned by the next move, since nothing was set in it.
        f.table().next();
        // The blank record is dropped first, which makes Сидорова current at 2 again, and the move
        // is counted from there. Hence иванов at 3 and not Сидорова, which was the next row while
        // the blank one stood above it.
        QCOMPARE(f.table().recordCount(), 5);
        QCOMPARE(f.current(), QStringLiteral("иванов"));
        QCOMPARE(f.db.rowCount(), 5);
    }

    void postedRecordGetsItsKeyAndStaysCurrent()
    {
        Fixture f;
        f.table().moveTo(1);
        f.table().insert();
        f.table().setFieldValue(surname, QStringLiteral("Новикова"));
        f.table().setFieldValue(group, QString());
        f.table().post();
        // The key is the database's choice, read back after the post. The record keeps place 1 in
        // the view even though its key is the highest, so a clerk does not see it jump to the end
        // on saving.
        const qint64 key = f.table().fieldAsText(QStringLiteral("Код")).toLongLong();
        QVERIFY(key > f.keys.last());
        QCOMPARE(f.table().recNo(), 1);
        QCOMPARE(f.db.stored(key, surname), QStringLiteral("Новикова"));
        QCOMPARE(f.db.stored(key, group), QString(""));                      // empty text, not no value
        QCOMPARE(f.db.stored(key, QStringLiteral("ИмяСТ")), std::nullopt);  // never set
    }

    void textIsCutToTheDeclaredSize()
    {
        Fixture f;
        f.table().insert();
        f.table().setFieldValue(group, QString(25, QChar(u'Я')));
        // Sizes count UTF-16 units. The 49 letters and the emoji's two units make 51 against a
        // limit of 50, so a plain cut would keep the first half of the pair. The cut goes back to
        // 49 instead. In the line above, 25 letters become 20.
        f.table().setFieldValue(surname, QString(49, QChar(u'x')) + QStringLiteral("😀"));
        f.table().post();
        const qint64 key = f.table().fieldAsText(QStringLiteral("Код")).toLongLong();
        QCOMPARE(f.db.stored(key, group), QString(20, QChar(u'Я')));
        QCOMPARE(f.db.stored(key, surname), QString(49, QChar(u'x')));  // half a surrogate pair is not kept
    }

    void deleteMovesToTheFollowingRecord()
    {
        Fixture f;
        f.table().moveTo(1);
        f.table().deleteRecord();
        // The record after the deleted one moves into its place and becomes current. When the last
        // is deleted there is none after it, so the one before becomes current, and in an emptied
        // view the number falls to -1. The counts run 5, 4, 3, 2.
        QCOMPARE(f.current(), QStringLiteral("Сидорова"));
        QCOMPARE(f.db.rowCount(), 4);
        f.table().last();
        f.table().deleteRecord();
        QCOMPARE(f.current(), QStringLiteral("иванов"));
        f.table().setFilter(QStringLiteral("Группа='ПИ-21'"));
        f.table().deleteRecord();
        QVERIFY(f.table().isEmpty());
        QCOMPARE(f.table().recNo(), -1);
        QCOMPARE(f.db.rowCount(), 2);
    }

    void deleteOfANewRecordDiscardsIt()
    {
        Fixture f;
        f.table().insert();
        f.table().setFieldValue(surname, QStringLiteral("Черновик"));
        // A record that was never posted has no row in the file, so deleting it works like cancel:
        // the count in the database stays at 5 and the record it was opened above is current
        // again.
        f.table().deleteRecord();
        QCOMPARE(f.table().state(), DataSetState::Browse);
        QCOMPARE(f.table().recordCount(), 5);
        QCOMPARE(f.db.rowCount(), 5);
        QCOMPARE(f.current(), QStringLiteral("Иванов"));
    }

    void refusedWriteKeepsTheValuesPending()
    {
        Fixture f;
        // The refusal comes from the database and not from the store, and its text reaches the
        // user unchanged. It depends on the surname, so the test controls exactly which write
        // fails.
        f.db.exec(QStringLiteral("CREATE TRIGGER no_ab BEFORE INSERT ON \"ИформацияОСтуденте\" "
                                 "WHEN NEW.\"ФамилияСТ\" = 'Аб' BEGIN SELECT RAISE(ABORT, 'значение отвергнуто'); END"));
        f.table().moveTo(3);
        f.table().insert();
        f.table().setFieldValue(surname, QStringLiteral("Аб"));
        // The write fails before the move has begun. State, place and typed text must remain as
        // they were, or the clerk would lose the record on screen.
        QCOMPARE(errorOf([&] { f.table().next(); }), QStringLiteral("значение отвергнуто"));
        QCOMPARE(f.table().state(), DataSetState::Insert);
        QCOMPARE(f.table().recNo(), 3);
        QCOMPARE(f.current(), QStringLiteral("Аб"));
        QCOMPARE(f.db.rowCount(), 5);
        // Once the cause is gone, the next move writes it.
        f.db.exec(QStringLiteral("DROP TRIGGER no_ab"));
        // Nothing has to be typed or posted again: the record is still pending, so the same move
        // now writes it and goes on to иванов.
        f.table().next();
        QCOMPARE(f.db.rowCount(), 6);
        QCOMPARE(f.current(), QStringLiteral("иванов"));
    }

    void changeByAnotherProgramIsDetectedAndNothingIsLost()
    {
        Fixture f;
        f.table().moveTo(4);
        f.table().edit();
        f.table().setFieldValue(surname, QStringLiteral("Орлов-Мой"));
        // Written straight to the file, and the event loop is not run before the move, so the
        // store learns of it in its own write: the surname it read, Орлов, no longer matches the
        // stored one.
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ФамилияСТ\" = 'Орлов-Чужой' WHERE \"Код\" = %1")
                      .arg(f.keys[4]));
        const QString message = errorOf([&] { f.table().first(); });
        QVERIFY2(message.contains(QStringLiteral("другим пользователем")), qPrintable(message));
        QCOMPARE(f.db.stored(f.keys[4], surname), QStringLiteral("Орлов-Чужой"));
        QCOMPARE(f.table().state(), DataSetState::Edit);
        QCOMPARE(f.current(), QStringLiteral("Орлов-Мой"));
        // A change of another field meanwhile does not block ours.
        f.table().cancel();
        f.table().edit();
        // The check covers the fields that the user changed. The group is still what was read, so
        // the write goes through, and Олег survives, which shows that the untouched first name was
        // not written back.
        f.table().setFieldValue(group, QStringLiteral("ТМ-20"));
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = 'Олег' WHERE \"Код\" = %1").arg(f.keys[4]));
        f.table().first();
        QCOMPARE(f.db.stored(f.keys[4], group), QStringLiteral("ТМ-20"));
        QCOMPARE(f.db.stored(f.keys[4], QStringLiteral("ИмяСТ")), QStringLiteral("Олег"));
    }

    // Every operation that moves writes the pending change first: accepted, the value lands in
    // the record it was typed into and the move happens; refused, nothing moves.
    void operationsWriteThePendingChangeFirst_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("recNo");
        QTest::addColumn<QString>("shown");
        const struct {
            const char *operation;
            int recNo;
            const char *shown;
        } moves[] = {
            {"First", 0, "Иванов"},    {"Prior", 1, "Петров"},  {"Next", 3, "иванов"}, {"Last", 4, "Орлов"},
            {"Locate", 4, "Орлов"},    {"SetFilter", 0, "Иванов"}, {"Insert", 2, ""},
        };
        for (const auto &move : moves) {
            QTest::addRow("%s, accepted", move.operation) << QString::fromLatin1(move.operation) << true << move.recNo
                                                          << QString::fromUtf8(move.shown);
            // Expected to be the same whatever the operation: still row 2, still showing the typed
            // text.
            QTest::addRow("%s, refused", move.operation) << QString::fromLatin1(move.operation) << false << 2
                                                         << QStringLiteral("Сидорова-Новая");
        }
    }

    void operationsWriteThePendingChangeFirst()
    {
        QFETCH(QString, operation);
        QFETCH(bool, accepted);
        QFETCH(int, recNo);
        QFETCH(QString, shown);
        Fixture f;
        if (!accepted)
            f.db.exec(QStringLiteral("CREATE TRIGGER no_edit BEFORE UPDATE ON \"ИформацияОСтуденте\" "
                                     "BEGIN SELECT RAISE(ABORT, 'изменение отвергнуто'); END"));
        f.table().moveTo(2);
        TypedText typed(f.store->DSInfST, surname);
        typed.type(QStringLiteral("Сидорова-Новая"));
        // The operations run inside errorOf because each of them throws when its write is refused.
        // In the accepted runs the same variable must read "<no error>".
        const QString error = errorOf([&] {
            if (operation == QLatin1String("First"))
                f.table().first();
            else if (operation == QLatin1String("Prior"))
                f.table().prior();
            else if (operation == QLatin1String("Next"))
                f.table().next();
            else if (operation == QLatin1String("Last"))
                f.table().last();
            else if (operation == QLatin1String("Locate"))
                QVERIFY(f.table().locate(surname, QStringLiteral("Орлов")));
            else if (operation == QLatin1String("SetFilter"))
                f.table().setFilter(QStringLiteral("Группа='ПИ-21'"));
            else
                f.table().insert();
        });
        QCOMPARE(f.table().recNo(), recNo);
        QCOMPARE(f.current(), shown);
        if (accepted) {
            QCOMPARE(error, QStringLiteral("<no error>"));
            QCOMPARE(f.db.stored(f.keys[2], surname), QStringLiteral("Сидорова-Новая"));
            // Nothing typed landed anywhere else.
            for (int i : {0, 1, 3, 4})
                QVERIFY(f.db.stored(f.keys[i], surname) != QStringLiteral("Сидорова-Новая"));
            QCOMPARE(f.table().state(), operation == QLatin1String("Insert") ? DataSetState::Insert : DataSetState::Browse);
        } else {
            QCOMPARE(error, QStringLiteral("изменение отвергнуто"));
            QCOMPARE(f.table().state(), DataSetState::Edit);
            QCOMPARE(f.db.stored(f.keys[2], surname), QStringLiteral("Сидорова"));
            // Five records mean that neither the new filter was applied nor a new record opened.
            // The write comes before either.
            QCOMPARE(f.table().recordCount(), 5);
        }
    }

    // Two programs on one file: the one that writes second is told, loses nothing, and can get out
    // either way.
    void changedMeanwhileSavingAgainWritesOver()
    {
        Fixture f;
        Clerk other(f.db.path());
        f.editAt(4, surname, QStringLiteral("Орлов-Мой"));
        // The other program changes one field the clerk also typed into and one that he did not.
        // The first is a conflict to be named; the second is simply taken in, as the checks below
        // show.
        changeAndWrite(other, 4, {{surname, QStringLiteral("Орлов-Чужой")}, {QStringLiteral("ИмяСТ"), QStringLiteral("Олег")}});

        const QString message = errorOf([&] { f.table().first(); });
        QVERIFY2(message.contains(QStringLiteral("изменена другим пользователем")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Фамилия: ваше «Орлов-Мой», записано другим пользователем «Орлов-Чужой»")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("«Сохранить»")) && message.contains(QStringLiteral("Escape")), qPrintable(message));
        QCOMPARE(f.table().recNo(), 4);
        QCOMPARE(f.table().state(), DataSetState::Edit);
        QCOMPARE(f.current(), QStringLiteral("Орлов-Мой"));
        QCOMPARE(f.current(QStringLiteral("ИмяСТ")), QStringLiteral("Олег"));  // the other change, where we typed nothing

        // The failed write took the other program's values as the new originals, so this save
        // compares against Орлов-Чужой, matches and writes. Олег is kept because that field was
        // never the clerk's change.
        f.table().save();  // saving again
        f.table().first();
        QCOMPARE(f.db.stored(f.keys[4], surname), QStringLiteral("Орлов-Мой"));
        QCOMPARE(f.db.stored(f.keys[4], QStringLiteral("ИмяСТ")), QStringLiteral("Олег"));
        QCOMPARE(f.table().recNo(), 0);
        // And the record's originals are what it now holds: the next edit writes without a conflict.
        f.editAt(4, surname, QStringLiteral("Орлов"));
        f.table().post();
        QCOMPARE(f.db.stored(f.keys[4], surname), QStringLiteral("Орлов"));
    }

    // A field typed into and back to what was read is no change of the clerk's: the save keeps the
    // other program's value there, whether the conflict names another field or nothing at all.
    void fieldTypedBackKeepsTheOtherChange_data()
    {
        QTest::addColumn<QString>("otherSurname");
        QTest::addColumn<bool>("conflict");
        // In the second case the other program writes the very surname the clerk typed. The
        // original differs from the stored value there too, but both sides want the same result,
        // so there is nothing to ask.
        QTest::newRow("conflict over another field") << QStringLiteral("Иванов-Чужой") << true;
        QTest::newRow("the other fields agree") << QStringLiteral("Иванов-Мой") << false;
    }

    void fieldTypedBackKeepsTheOtherChange()
    {
        QFETCH(QString, otherSurname);
        QFETCH(bool, conflict);
        Fixture f;
        // The fixture's own list is closed, which leaves two programs on the file: `mine` and
        // `other`.
        f.store.reset();
        Clerk mine(f.db.path()), other(f.db.path());
        QCOMPARE(mine.current(group), QStringLiteral("ПИ-21"));
        // Types one character less and then restores the text. Whether a field counts as changed
        // must follow from comparing its value with the original, not from its having been
        // touched.
        mine.change(group, QStringLiteral("ПИ-2"));
        mine.students.setFieldValue(group, QStringLiteral("ПИ-21"));
        mine.students.setFieldValue(surname, QStringLiteral("Иванов-Мой"));
        changeAndWrite(other, 0, {{group, QStringLiteral("ПИ-22")}, {surname, otherSurname}});

        const QString message = errorOf([&] { mine.students.post(); });
        if (conflict) {
            QVERIFY2(message.contains(QStringLiteral("Фамилия: ваше «Иванов-Мой», записано другим пользователем «Иванов-Чужой»")),
                     qPrintable(message));
            // "ПИ-2" is also the beginning of ПИ-21 and ПИ-22, so this one check excludes the
            // group from the message in whatever form it might appear.
            QVERIFY2(!message.contains(QStringLiteral("ПИ-2")), qPrintable(message));
            QCOMPARE(mine.current(group), QStringLiteral("ПИ-22"));
            mine.students.save();
        } else {
            QCOMPARE(message, QStringLiteral("<no error>"));
        }
        QCOMPARE(f.db.stored(f.keys[0], group), QStringLiteral("ПИ-22"));
        QCOMPARE(f.db.stored(f.keys[0], surname), QStringLiteral("Иванов-Мой"));
        QCOMPARE(mine.current(group), QStringLiteral("ПИ-22"));
        QCOMPARE(mine.students.state(), DataSetState::Browse);
    }

    // After a conflict only the explicit save writes over; every other action asks once and does
    // as the user chose.
    void recordInConflictIsWrittenOnlyByChoice_data()
    {
        addConflictChoiceRows();
    }

    void recordInConflictIsWrittenOnlyByChoice()
    {
        QFETCH(QString, action);
        QFETCH(ConflictChoice, choice);
        Fixture f;
        // Closed first, because the check works on the file through its path and needs no further
        // list of this test on it.
        f.store.reset();
        verifyConflictChoice(f.db.path(), action, choice);
    }

    void changedMeanwhileCancelShowsTheOtherChange()
    {
        Fixture f;
        Clerk other(f.db.path());
        f.editAt(4, surname, QStringLiteral("Орлов-Мой"));
        changeAndWrite(other, 4, {{surname, QStringLiteral("Орлов-Чужой")}});
        QVERIFY(errorOf([&] { f.table().post(); }).contains(QStringLiteral("другим пользователем")));
        // Escape after a conflict must bring the values that the failed write read from the file,
        // not those first read. Both the current record and the view's row are checked, as a list
        // draws from the latter.
        f.table().cancel();
        QCOMPARE(f.current(), QStringLiteral("Орлов-Чужой"));
        QCOMPARE(f.table().value(4, f.table().fieldIndex(surname)), QStringLiteral("Орлов-Чужой"));
        QCOMPARE(f.db.stored(f.keys[4], surname), QStringLiteral("Орлов-Чужой"));
    }

    void deletedMeanwhileSavingAgainWritesANewRecord()
    {
        Fixture f;
        Clerk other(f.db.path());
        f.editAt(2, surname, QStringLiteral("Сидорова-Моя"));
        other.students.moveTo(2);
        other.students.deleteRecord();

        // There is no row left to update, so the first attempt reports this and writes nothing:
        // the file stays at four records. The record remains on screen at its place, and from then
        // on it is treated as a new one.
        const QString message = errorOf([&] { f.table().next(); });
        QVERIFY2(message.contains(QStringLiteral("удалена другим пользователем")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("как новую")) && message.contains(QStringLiteral("Escape")), qPrintable(message));
        QCOMPARE(f.table().recNo(), 2);
        QCOMPARE(f.current(), QStringLiteral("Сидорова-Моя"));
        QCOMPARE(f.db.rowCount(), 4);

        f.table().next();  // saving again
        QCOMPARE(f.db.rowCount(), 5);
        QCOMPARE(f.table().recNo(), 3);
        f.table().moveTo(2);
        const qint64 key = f.current(QStringLiteral("Код")).toLongLong();
        // The second attempt inserts, so the record has a new key above those given before, while
        // its place in the view is still 2. The fields nobody typed into are checked below: empty
        // text must stay empty and a missing value missing.
        QVERIFY(key > f.keys[4]);
        QCOMPARE(f.db.stored(key, surname), QStringLiteral("Сидорова-Моя"));
        QCOMPARE(f.db.stored(key, group), QStringLiteral("ЭК-22"));  // the whole record, not just what was typed
        QCOMPARE(f.db.stored(key, QStringLiteral("ИмяСТ")), QString(""));
        QCOMPARE(f.db.stored(key, QStringLiteral("ОтчествоСТ")), std::nullopt);
    }

    void deletedMeanwhileEscapeDropsIt()
    {
        Fixture f;
        Clerk other(f.db.path());
        f.editAt(2, surname, QStringLiteral("Сидорова-Моя"));
        other.students.moveTo(2);
        other.students.deleteRecord();
        QVERIFY(errorOf([&] { f.table().post(); }).contains(QStringLiteral("удалена")));
        // With its row gone from the file, dropping the edit leaves nothing to show. The record
        // leaves the view as well and иванов moves up into place 2.
        f.table().cancel();
        QCOMPARE(f.table().recordCount(), 4);
        QCOMPARE(f.current(), QStringLiteral("иванов"));
        f.table().next();
        QCOMPARE(f.db.rowCount(), 4);
    }

    void deleteOfARecordChangedMeanwhileShowsItFirst()
    {
        Fixture f;
        Clerk other(f.db.path());
        changeAndWrite(other, 1, {{QStringLiteral("ИмяСТ"), QStringLiteral("Павел")}});
        f.table().moveTo(1);
        // A deletion compares the record with the file as a write does. The first attempt is
        // refused and loads the other program's values, so the clerk sees what he is about to
        // delete; the second finds them equal and goes through.
        const QString message = errorOf([&] { f.table().deleteRecord(); });
        QVERIFY2(message.contains(QStringLiteral("не удалена")), qPrintable(message));
        QCOMPARE(f.db.rowCount(), 5);
        QCOMPARE(f.table().recNo(), 1);
        QCOMPARE(f.current(QStringLiteral("ИмяСТ")), QStringLiteral("Павел"));
        f.table().deleteRecord();  // deleting again
        QCOMPARE(f.db.rowCount(), 4);
        QCOMPARE(f.current(), QStringLiteral("Сидорова"));
        // A record the other program already deleted is simply gone.
        other.students.moveTo(1);
        other.students.deleteRecord();
        f.table().deleteRecord();
        QCOMPARE(f.table().recordCount(), 3);
        QCOMPARE(f.db.rowCount(), 3);
    }

    // Whatever changes rows of the view tells which ones, once the view holds the change: a list
    // over it updates those rows alone.
    void rowsOfTheViewAreToldAsTheyChange_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("told");
        // Turns plain literals into the list of expected lines, decoded as UTF-8 because of the
        // Russian names.
        const auto rows = [](std::initializer_list<const char *> lines) {
            QStringList list;
            for (const char *line : lines)
                list << QString::fromUtf8(line);
            return list;
        };
        QTest::newRow("insert") << "insert" << rows({"inserted 2-2 of 6"});
        QTest::newRow("append") << "append" << rows({"inserted 5-5 of 6"});
        QTest::newRow("new record written") << "insert, type, post" << rows({"inserted 2-2 of 6", "changed 2: Новиков"});
        QTest::newRow("new record dropped") << "insert, cancel" << rows({"inserted 2-2 of 6", "removed 2-2, 5 left"});
        QTest::newRow("new record deleted") << "insert, delete" << rows({"inserted 2-2 of 6", "removed 2-2, 5 left"});
        QTest::newRow("edit written") << "edit, type, post" << rows({"changed 2: Новиков"});
        // Typing changes the record being edited and is not announced, so a cancelled edit, whose
        // row looks as before, has nothing to tell.
        QTest::newRow("edit cancelled") << "edit, type, cancel" << QStringList{};
        QTest::newRow("delete") << "delete" << rows({"removed 2-2, 4 left"});
        QTest::newRow("filter") << "filter" << rows({"reset to 2 rows"});
        QTest::newRow("write over a change meanwhile") << "edit, type, changed meanwhile, post" << rows({"changed 2: Новиков"});
        // The failed post already announces the row: the record is still shown with the typed
        // surname, and the scenario contains no second post. In the next case the refused deletion
        // announces the values it has just taken in.
        QTest::newRow("write over a deletion meanwhile") << "edit, type, deleted meanwhile, post" << rows({"changed 2: Новиков"});
        QTest::newRow("delete of a row changed meanwhile") << "changed meanwhile, delete" << rows({"changed 2: Чужая"});
    }
    void rowsOfTheViewAreToldAsTheyChange()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, told);
        Fixture f;
        Clerk other(f.db.path());
        f.table().moveTo(2);
        RowLog log(f.store->DSInfST);
        // Each operation is a list of steps separated by a comma and a space. A step with an
        // unknown name fails the test instead of being skipped.
        for (const QString &step : operation.split(QStringLiteral(", "))) {
            if (step == QLatin1String("insert"))
                f.table().insert();
            else if (step == QLatin1String("append"))
                f.table().append();
            else if (step == QLatin1String("edit"))
                f.table().edit();
            else if (step == QLatin1String("type"))
                f.table().setFieldValue(surname, QStringLiteral("Новиков"));
            else if (step == QLatin1String("post"))
                errorOf([&] { f.table().post(); });  // a conflict is told, then thrown
            else if (step == QLatin1String("cancel"))
                f.table().cancel();
            else if (step == QLatin1String("delete"))
                errorOf([&] { f.table().deleteRecord(); });
            else if (step == QLatin1String("filter"))
                f.table().setFilter(QStringLiteral("Группа='ЭК-22'"));
            else if (step == QLatin1String("changed meanwhile"))
                changeAndWrite(other, 2, {{surname, QStringLiteral("Чужая")}});
            else if (step == QLatin1String("deleted meanwhile")) {
                other.students.moveTo(2);
                other.students.deleteRecord();
            } else {
                QFAIL(qPrintable(step));
            }
        }
        QCOMPARE(log.told, told);
    }

    // Another program's commit reaches the open list by itself: new rows join at its end, deleted
    // ones leave, changed ones show their values, and the current record stays the same record.
    // The check for a student entered twice looks in an index of the rows: it must follow every
    // way a row changes, this program's writes, another program's, and a conflict's.
    void theSameStudentIsFoundThroughEveryChange()
    {
        Fixture f;
        Clerk other(f.db.path());
        // Keys of the records that share a name, found through the index. The index gives places
        // in the table, not in the view, so the key is read with tableValue. The lambda asks anew
        // each time, so it can be used inside QTRY_COMPARE.
        const auto keysOf = [&](const char *name) {
            QList<qint64> keys;
            const QString identity = StudentIdentity::of(QString::fromUtf8(name), std::nullopt, std::nullopt);
            for (int place : StudentIdentity::recordsOf(f.table(), identity))
                keys << f.table().tableValue(place, f.table().fieldIndex(StudentRecord::keyField))->toLongLong();
            return keys;
        };
        // An identity ignores letter case, so one spelling finds the others. The keys come in
        // table order.
        QCOMPARE(keysOf("ИВАНОВ"), (QList<qint64>{f.keys[0], f.keys[3]}));
        f.editAt(4, surname, QStringLiteral("Иванов"));  // Орлов
        f.table().post();
        f.table().append();
        f.table().setFieldValue(surname, QStringLiteral("иВанов"));
        f.table().post();
        const qint64 added = f.current(StudentRecord::keyField).toLongLong();
        QCOMPARE(keysOf("Иванов"), (QList<qint64>{f.keys[0], f.keys[3], f.keys[4], added}));
        f.table().first();
        f.table().deleteRecord();
        // Plain SQL on the other program's connection, past its data set, so the store can learn
        // of it only from the file.
        const auto otherWrites = [&](const QString &values, qint64 key) {
            QSqlQuery query(other.connection.database());
            executeQuery(query, QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET %1 WHERE \"Код\" = %2").arg(values).arg(key));
        };
        otherWrites(QStringLiteral("\"ФамилияСТ\" = 'Смирнов'"), f.keys[3]);  // the second иванов
        QTRY_COMPARE(keysOf("Иванов"), (QList<qint64>{f.keys[4], added}));
        QCOMPARE(keysOf("Смирнов"), QList<qint64>{f.keys[3]});
        // A write that meets another program's change takes that change in before it reports.
        f.editAt(0, group, QStringLiteral("ТМ-1"));  // Петров
        // The group is changed on both sides and causes the conflict; the surname is changed by
        // the other program alone. It must reach the index although the write failed: keys[1]
        // moves from Петров to Иванов.
        otherWrites(QStringLiteral("\"ФамилияСТ\" = 'Иванов', \"Группа\" = 'ЭК-22'"), f.keys[1]);
        QVERIFY(!errorOf([&] { f.table().post(); }).isEmpty());
        QCOMPARE(keysOf("Иванов"), (QList<qint64>{f.keys[1], f.keys[4], added}));
        QCOMPARE(keysOf("Петров"), QList<qint64>{});
    }

    // Stopped by the user («Отмена» of its progress), a find or an order leaves the list as it was.
    void aStoppedFindOrOrderLeavesTheList()
    {
        Fixture f;
        struct Stop : WorkProgress {
            // Answers no at the first question, so the work is withdrawn as early as it can be.
            // The exception tells the caller that the user stopped it, as distinct from a search
            // that found nothing.
            bool proceed(qint64, qint64) override { return false; }
        } stop;
        f.table().moveTo(2);
        QVERIFY_THROWS_EXCEPTION(ActionWithdrawn, f.table().find(QStringLiteral("Орлов"), TableDataSet::Direction::Forward, stop));
        QCOMPARE(f.current(), QStringLiteral("Сидорова"));
        QVERIFY_THROWS_EXCEPTION(ActionWithdrawn, f.table().setOrder(f.table().fieldIndex(surname), false, stop));
        // -1 means that the list is in the table's own order. A new order may be recorded only
        // when the sorting is complete, or the list would claim an order that its rows do not
        // have.
        QCOMPARE(f.table().orderField(), -1);
        QCOMPARE(f.table().recNo(), 2);
        QCOMPARE(f.table().value(0, f.table().fieldIndex(surname)), QStringLiteral("Иванов"));
    }

    void otherProgramsChangesReachTheList_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("another copy of the program") << QStringLiteral("clerk");
        QTest::newRow("the sqlite3 tool") << QStringLiteral("sqlite3");
    }

    void otherProgramsChangesReachTheList()
    {
        QFETCH(QString, writer);
        Fixture f;
        f.table().moveTo(3);  // иванов
        RowLog log(f.store->DSInfST);
        const QString statements = QStringLiteral(
            "INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\") VALUES ('Новикова');"
            "DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" = %1;"
            "UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = 'Олег', \"ФамилияСТ\" = 'Орлов-2' WHERE \"Код\" = %2;")
                                       .arg(f.keys[1])
                                       .arg(f.keys[4]);
        // The tool is a separate process and takes the statements as one text. On a Qt connection
        // they are run one at a time, because Qt's SQLite driver accepts a single statement per
        // query.
        if (writer == QLatin1String("sqlite3")) {
            QCOMPARE(runProgram(QStringLiteral("sqlite3"), QString(), {f.db.path(), statements}).exitCode, 0);
        } else {
            Clerk other(f.db.path());
            for (const QString &statement : statements.split(u';', Qt::SkipEmptyParts))
                executeQuery(*std::make_unique<QSqlQuery>(other.connection.database()), statement);
        }
        QTRY_COMPARE(f.table().recordCount(), 5);
        // One student comes and one goes, so the count is five before and after. It is these three
        // log entries that show the changes have arrived.
        QTRY_COMPARE(log.told.size(), 3);
        // Removals are told first, then changes, then additions, whatever order the statements ran
        // in. The row numbers build on this: once row 1 is gone Орлов stands at 3, and the new row
        // goes to 4, the end of the four that are left.
        QCOMPARE(log.told, (QStringList{QStringLiteral("removed 1-1, 4 left"), QStringLiteral("changed 3: Орлов-2"),
                                        QStringLiteral("inserted 4-4 of 5")}));
        QStringList surnames;
        for (int row = 0; row < f.table().recordCount(); ++row)
            surnames << f.table().value(row, f.table().fieldIndex(surname)).value_or(QString());
        QCOMPARE(surnames, (QStringList{QStringLiteral("Иванов"), QStringLiteral("Сидорова"), QStringLiteral("иванов"),
                                        QStringLiteral("Орлов-2"), QStringLiteral("Новикова")}));
        // The current record is still иванов; its number went from 3 to 2 because a row above it
        // left.
        QCOMPARE(f.table().recNo(), 2);
        QCOMPARE(f.current(), QStringLiteral("иванов"));
        QCOMPARE(f.table().state(), DataSetState::Browse);
        // The new record is written as any other: its key is the database's.
        f.table().last();
        f.table().edit();
        f.table().setFieldValue(group, QStringLiteral("ТМ-1"));
        f.table().post();
        QCOMPARE(f.db.stored(f.current(QStringLiteral("Код")).toLongLong(), group), QStringLiteral("ТМ-1"));
    }

    // The list reads only what the journal says changed; where the journal cannot tell every
    // change, it reads the whole table, says so in its status, and follows the journal again after.
    void theJournalTellsTheListWhatChanged_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::newRow("a change") << QStringLiteral("change") << QString();
        QTest::newRow("a bulk fill") << QStringLiteral("fill") << QStringLiteral("многих записей сразу");
        QTest::newRow("a shorter journal") << QStringLiteral("restore") << QStringLiteral("стал короче");
    }

    void theJournalTellsTheListWhatChanged()
    {
        QFETCH(QString, how);
        QFETCH(QString, status);
        Fixture f;
        // Builds the statement without running it, so each case can send it in its own way:
        // directly, inside a recorded fill, or through the sqlite3 tool.
        const auto rename = [&](const QString &name) {
            return QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = '%1' WHERE \"Код\" = %2")
                .arg(name, QString::number(f.keys[0]));
        };
        if (how == QLatin1String("fill")) {
            Clerk other(f.db.path());
            const QSqlDatabase db = other.connection.database();
            // The change and its journal entry belong to one transaction, so a list sees both or
            // neither. recordFill puts one entry for the whole fill in the journal, which is why
            // the list cannot learn from it which rows changed.
            inTransaction(db, [&] {
                JournalSchema::recordFill(db, Schema::Engine::File, QStringLiteral("теста"), [&] {
                    executedQuery(db, rename(QStringLiteral("Пётр")));
                    return qint64(1);
                });
            });
        } else if (how == QLatin1String("restore")) {
            // As a copy from before the last entries would be: the journal ends earlier than the list read it.
            QCOMPARE(runProgram(QStringLiteral("sqlite3"), QString(),
                                {f.db.path(), rename(QStringLiteral("Пётр")) + QStringLiteral("; DELETE FROM \"Журнал\" WHERE \"Номер\" > 2")})
                         .exitCode,
                     0);
        } else {
            f.db.exec(rename(QStringLiteral("Пётр")));
        }
        const int name = f.table().fieldIndex(QStringLiteral("ИмяСТ"));
        QTRY_COMPARE(f.table().value(0, name), QStringLiteral("Пётр"));
        // Needed beside the next check: any text contains an empty one, so for a plain change
        // `contains` alone would accept an unwanted status.
        QCOMPARE(f.store->listStatus().isEmpty(), status.isEmpty());
        QVERIFY2(f.store->listStatus().contains(status), qPrintable(f.store->listStatus()));
        // After a whole read the list must know where the journal now ends. This ordinary change
        // shows that it goes on from there: it arrives, and the status is empty again.
        f.db.exec(rename(QStringLiteral("Павел")));
        QTRY_COMPARE(f.table().value(0, name), QStringLiteral("Павел"));
        QCOMPARE(f.store->listStatus(), QString());
    }

    void newStudentsJoinTheFilterOnlyWhenTheyMatch()
    {
        Fixture f;
        f.table().setFilter(QStringLiteral("Группа='ПИ-21'"));
        QCOMPARE(f.table().recordCount(), 2);
        f.db.insert({{surname, QStringLiteral("Другой")}, {group, QStringLiteral("ЭК-22")}});
        f.db.insert({{surname, QStringLiteral("Свой")}, {group, QStringLiteral("ПИ-21")}});
        // Петров joins the group, Орлов leaves it.
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"Группа\" = 'ПИ-21' WHERE \"Код\" = %1").arg(f.keys[1]));
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"Группа\" = 'ЭК-22' WHERE \"Код\" = %1").arg(f.keys[4]));
        // Two at first, plus Свой and Петров, minus Орлов. Петров joins at his place in the table,
        // between Иванов and Свой, and is not appended as the latest to arrive.
        QTRY_COMPARE(f.table().recordCount(), 3);
        QStringList surnames;
        for (int row = 0; row < f.table().recordCount(); ++row)
            surnames << f.table().value(row, f.table().fieldIndex(surname)).value_or(QString());
        QCOMPARE(surnames, (QStringList{QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Свой")}));
    }

    // The current record, deleted elsewhere, stays where it is, marked, until the user moves.
    void currentRecordDeletedElsewhereStaysUntilTheUserMoves()
    {
        Fixture f;
        f.table().moveTo(2);
        f.db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" IN (%1, %2)").arg(f.keys[0]).arg(f.keys[2]));
        // Rows 0 and 2 are deleted in one statement but treated differently. Иванов leaves at
        // once, which moves Сидорова from 2 to 1, while she, being current, stays and is marked.
        // That leaves four rows shown for three in the file.
        QTRY_VERIFY(f.table().isDeletedElsewhere(1));
        QCOMPARE(f.table().recordCount(), 4);
        QCOMPARE(f.table().recNo(), 1);
        QCOMPARE(f.current(), QStringLiteral("Сидорова"));
        QVERIFY(!f.table().isDeletedElsewhere(0));
        // Leaving the marked record takes it out of the view, and the record after it slides into
        // its place: the number is still 1, now for иванов.
        f.table().next();
        QCOMPARE(f.table().recordCount(), 3);
        QCOMPARE(f.current(), QStringLiteral("иванов"));
        QCOMPARE(f.table().recNo(), 1);
        QVERIFY(!f.table().isDeletedElsewhere(1));
        // Edited when it went: saving offers to write it as a new student.
        f.editAt(1, surname, QStringLiteral("иванова"));
        f.db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" = %1").arg(f.keys[3]));
        QTRY_VERIFY(f.table().isDeletedElsewhere(1));
        QCOMPARE(f.current(), QStringLiteral("иванова"));
        // A failed first attempt and a second that writes, as for a deletion met during the write.
        // The file had two records left, and the new one makes three.
        QVERIFY(errorOf([&] { f.table().next(); }).contains(QStringLiteral("как новую")));
        f.table().next();
        QCOMPARE(f.db.rowCount(), 3);
    }

    // A record in editing keeps the user's values and its originals; the other change shows when
    // the edit is dropped, and meets the conflict rules when it is written.
    void recordInEditingTakesTheOtherChangeOnlyWhenLeft()
    {
        Fixture f;
        f.editAt(4, surname, QStringLiteral("Орлов-Мой"));
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ФамилияСТ\" = 'Орлов-Чужой', \"ИмяСТ\" = 'Олег' "
                                 "WHERE \"Код\" = %1").arg(f.keys[4]));
        // Serves as a signal. This write comes after the one to the record being edited, so once
        // Пётр is seen in row 1 the earlier change has been read too, and the checks below do not
        // pass merely because nothing has arrived yet.
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = 'Пётр' WHERE \"Код\" = %1").arg(f.keys[1]));
        QTRY_COMPARE(f.table().value(1, f.table().fieldIndex(QStringLiteral("ИмяСТ"))), QStringLiteral("Пётр"));
        QCOMPARE(f.current(), QStringLiteral("Орлов-Мой"));
        QCOMPARE(f.table().state(), DataSetState::Edit);
        QVERIFY(errorOf([&] { f.table().post(); }).contains(QStringLiteral("«Орлов-Мой», записано другим пользователем «Орлов-Чужой»")));
        f.table().cancel();
        QCOMPARE(f.current(), QStringLiteral("Орлов-Чужой"));

        f.editAt(2, surname, QStringLiteral("Сидорова-Моя"));
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = 'Анна' WHERE \"Код\" = %1").arg(f.keys[2]));
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = 'Иван' WHERE \"Код\" = %1").arg(f.keys[0]));
        QTRY_COMPARE(f.table().value(0, f.table().fieldIndex(QStringLiteral("ИмяСТ"))), QStringLiteral("Иван"));
        // The clerk typed into the surname only, yet the first name must not change under him
        // either while the record is in editing. Анна appears when he cancels.
        QCOMPARE(f.current(QStringLiteral("ИмяСТ")), QString(""));
        f.table().cancel();
        QCOMPARE(f.current(QStringLiteral("ИмяСТ")), QStringLiteral("Анна"));

        // A change undone meanwhile leaves nothing to show.
        const auto setName = [&](int student, const QString &value) {
            f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = %1 WHERE \"Код\" = %2")
                          .arg(value, QString::number(f.keys[student])));
        };
        f.editAt(3, surname, QStringLiteral("иванова"));
        setName(3, QStringLiteral("'Временно'"));
        setName(0, QStringLiteral("'Первый'"));
        // Waits until 'Временно' has been taken in for the record being edited. Were both changes
        // read together, the case meant here, a noted change that is later undone, would not
        // occur.
        QTRY_COMPARE(f.table().value(0, f.table().fieldIndex(QStringLiteral("ИмяСТ"))), QStringLiteral("Первый"));
        setName(3, QStringLiteral("NULL"));
        setName(0, QStringLiteral("'Второй'"));
        QTRY_COMPARE(f.table().value(0, f.table().fieldIndex(QStringLiteral("ИмяСТ"))), QStringLiteral("Второй"));
        f.table().cancel();
        // Compared as an optional value: the name must be missing again, neither 'Временно' nor
        // empty text.
        QCOMPARE(f.table().currentValue(f.table().fieldIndex(QStringLiteral("ИмяСТ"))), std::nullopt);
    }

    // Many changes elsewhere in an ordered list are taken in, in order, the current record kept:
    // a few row by row, a bulk change at once.
    void changesElsewhereKeepAnOrderedListInOrder_data()
    {
        QTest::addColumn<int>("students");
        QTest::newRow("a few rows") << 600;
        QTest::newRow("a bulk change") << 20000;
    }

    void changesElsewhereKeepAnOrderedListInOrder()
    {
        QFETCH(int, students);
        TestDatabase db;
        // Keys and numbers in the names run together from 1 in a fresh table, so key parity is
        // also the parity of the student's number.
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
                QString::number(students) +
                QStringLiteral(") INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\") SELECT printf('Студент %05d', i) FROM n"));
        WorkingDirectory cwd(db.folder());
        TDataModule3 store;
        store.open();
        TableDataSet &table = store.TInfSt;
        const int field = table.fieldIndex(surname);
        table.setOrder(field, false);
        table.moveTo(100);  // Студент 00101: an odd key, not changed
        const QString key = table.fieldAsText(QStringLiteral("Код"));
        // Puts я before half of the surnames, which sends those rows behind the others. With 600
        // students rows 0 to 299 keep their names and rows 300 to 599 start with я.
        db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ФамилияСТ\" = 'я' || \"ФамилияСТ\" WHERE \"Код\" % 2 = 0"));
        QElapsedTimer taking;
        taking.start();
        QTRY_VERIFY(table.value(table.recordCount() - 1, field)->startsWith(u'я'));
        // Measured from after the UPDATE, so it covers taking the change in and ordering it, not
        // the writing. Ten thousand rows moved one by one would be the slow way that this limit
        // guards against.
        QVERIFY2(taking.elapsed() < 3000, qPrintable(QString::number(taking.elapsed())));
        QCOMPARE(table.fieldAsText(QStringLiteral("Код")), key);
        QCOMPARE(table.recordCount(), students);
        int renamed = 0;
        for (int row = 0; row < table.recordCount(); ++row)
            renamed += table.value(row, field)->startsWith(u'я');
        QCOMPARE(renamed, students / 2);
        // The border between the two halves must lie exactly in the middle. Together with the
        // count of renamed rows this shows that the order holds at the place where it is most
        // likely to break.
        QVERIFY(!table.value(students / 2 - 1, field)->startsWith(u'я') && table.value(students / 2, field)->startsWith(u'я'));
    }

    // Reading the whole register again (F5) takes in what was missed, at once.
    // Another program's write is never refused because lists are open on the register: three of
    // them follow a writer that waits for no lock, and not one of its thousand updates fails.
    void openListsNeverRefuseAnotherProgramsWrite()
    {
        TestDatabase db;
        db.insertDemo(20);
        // Each step doubles the table: 20 students ten times doubled are 20 × 1024.
        db.grow(10);  // 20,480 students, whose whole read would hold the file for a while
        // Each as the program opens its list.
        std::vector<std::unique_ptr<Clerk>> clerks;
        // Held by pointer, so the addresses stay the same while the vectors grow; each LiveView is
        // built on its clerk's data set and connection. Declared after the clerks, the views are
        // also destroyed before them.
        std::vector<std::unique_ptr<LiveView>> lists;
        for (int i = 0; i < 3; ++i) {
            clerks.push_back(std::make_unique<Clerk>(db.path()));
            // With a write-ahead log readers and a writer do not block each other, which is what
            // allows a long read of the list beside a write. It is switched on before the live
            // view starts.
            clerks.back()->connection.useWriteAheadLogWhereSafe();
            lists.push_back(std::make_unique<LiveView>(clerks.back()->students, clerks.back()->connection));
        }
        constexpr int updates = 200, keys = 200;
        std::atomic<int> refused = 0;
        std::atomic<bool> done = false;
        std::thread writer([&] {
            sqlite3 *handle = nullptr;  // as the sqlite3 tool: no busy timeout
            // A bare handle with SQLite's default of no waiting: if the file is locked at that
            // moment, the statement fails at once and is counted. A timeout would hide just the
            // refusals this test is after.
            sqlite3_open_v2(db.path().toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
            for (int i = 0; i < updates; ++i) {
                const QByteArray update = QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = 'Имя %1' WHERE \"Код\" = %2")
                                              .arg(QString::number(i), QString::number(i % keys + 1))
                                              .toUtf8();
                if (sqlite3_exec(handle, update.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                    ++refused;
                // Spreads the updates over at least eight seconds (200 × 40 ms), so that they fall
                // into many different moments of the lists' reading.
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            sqlite3_close(handle);
            done = true;
        });
        // The waiting itself is part of the test: it runs the event loop, and with it the three
        // lists that read while the thread writes. The limit is longer than the usual one because
        // the writer alone needs over eight seconds.
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        writer.join();
        QCOMPARE(refused.load(), 0);
        for (const auto &clerk : clerks)
            QTRY_COMPARE(clerk->students.value(keys - 1, clerk->students.fieldIndex(QStringLiteral("ИмяСТ"))),
                         QStringLiteral("Имя %1").arg(updates - 1));
    }

    // Reading the whole table again tells its progress, and stopped there it leaves the list as it was.
    // In an ordered list other programs' rows take their places around a new record being typed,
    // which keeps its own; equal values keep the table's order; one changed row moves, the view is
    // not built anew (which would drop an open cell editor's text); many at once order it anew.
    void changesElsewhereFindTheirPlaceAroundANewRecord_data()
    {
        QTest::addColumn<int>("many");
        QTest::newRow("a few") << 0;
        QTest::newRow("many at once") << 1500;
    }

    void changesElsewhereFindTheirPlaceAroundANewRecord()
    {
        QFETCH(int, many);
        Fixture f;  // Иванов, Петров, Сидорова, иванов, Орлов
        TableDataSet &table = f.table();
        const int field = table.fieldIndex(surname);
        table.setOrder(field, false);
        // In order of surname the list is Иванов, иванов, Орлов, Петров, Сидорова. The new record
        // opens at place 2, which for Новый happens to be its alphabetical place as well.
        table.moveTo(2);  // Орлов
        table.insert();
        table.setFieldValue(surname, QStringLiteral("Новый"));
        RowLog log(f.store->DSInfST);
        QStringList inserts;
        // Chosen to fall before the first row, next to equal names, and after the last. Петров and
        // Орлов already exist and show where a newcomer goes among equals.
        for (const QString &name : {QStringLiteral("Аабов"), QStringLiteral("Петров"), QStringLiteral("Яковлев"), QStringLiteral("Орлов")})
            inserts << QStringLiteral("INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\") VALUES ('%1')").arg(name);
        if (many)
            inserts << QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\") SELECT printf('Щ%%05d', i) FROM n")
                           .arg(many);
        QCOMPARE(runProgram(QStringLiteral("sqlite3"), QString(), {f.db.path(), inserts.join(u';')}).exitCode, 0);
        // Five students, the new record being typed and the four added make ten. The record not
        // yet written counts as a row of the view throughout.
        QTRY_COMPARE(table.recordCount(), 10 + many);
        QCOMPARE(table.state(), DataSetState::Insert);
        QCOMPARE(f.current(), QStringLiteral("Новый"));
        QStringList shown, keysOfPetrov;
        for (int row = 0; row < table.recordCount(); ++row) {
            const QString name = table.value(row, field).value_or(QString());
            // The many added rows all start with Щ and are left out, so one expected list serves
            // both cases. The star marks the current row, to show its place among the others.
            if (!name.startsWith(u'Щ'))
                shown << (row == table.recNo() ? QStringLiteral("*") : name);
            if (name == QStringLiteral("Петров") || name == QStringLiteral("Орлов"))
                keysOfPetrov << table.value(row, table.fieldIndex(QStringLiteral("Код"))).value_or(QString());
        }
        QCOMPARE(shown, (QStringList{QStringLiteral("Аабов"), QStringLiteral("Иванов"), QStringLiteral("иванов"), QStringLiteral("*"),
                                     QStringLiteral("Орлов"), QStringLiteral("Орлов"), QStringLiteral("Петров"), QStringLiteral("Петров"),
                                     QStringLiteral("Сидорова"), QStringLiteral("Яковлев")}));
        // Equal surnames in the order the table has them: the earlier key first.
        QVERIFY2(keysOfPetrov[0].toInt() < keysOfPetrov[1].toInt() && keysOfPetrov[2].toInt() < keysOfPetrov[3].toInt(),
                 qPrintable(keysOfPetrov.join(u' ')));
        // A reset tells a list to build itself anew. For a few rows there must be none, while for
        // fifteen hundred one reset takes the place of as many single announcements.
        QCOMPARE(log.told.filter(QStringLiteral("reset")).size(), many ? 1 : 0);
        table.post();
        QCOMPARE(f.current(), QStringLiteral("Новый"));
        QCOMPARE(table.value(table.recNo() - 1, field), QStringLiteral("иванов"));
        QCOMPARE(table.value(table.recNo() + 1, field), QStringLiteral("Орлов"));
    }

    // A current record another program changed out of the filter stays in the view until the clerk moves.
    void currentRecordChangedOutOfTheFilterStaysUntilTheClerkMoves()
    {
        Fixture f;
        f.table().setFilter(QStringLiteral("Группа='ПИ-21'"));
        QCOMPARE(f.current(), QStringLiteral("Иванов"));
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"Группа\" = 'ЭК-22' WHERE \"Код\" = %1").arg(f.keys[0]));
        // The new group is already shown although the record no longer matches the filter, so the
        // view holds two rows and one of them is there just because it is current.
        QTRY_COMPARE(f.current(group), QStringLiteral("ЭК-22"));
        QCOMPARE(f.table().recordCount(), 2);
        f.table().next();
        QCOMPARE(f.current(), QStringLiteral("Орлов"));
        f.table().first();
        // With the clerk gone from Иванов, the filter applies to him as to the others, and Орлов
        // alone is left.
        QCOMPARE(f.table().recordCount(), 1);
        QCOMPARE(f.current(), QStringLiteral("Орлов"));
    }

    void rereadStoppedLeavesTheListAsItWas()
    {
        TestDatabase db;
        db.insertDemo(10);
        db.grow(10);  // 10,240 students, read in more than one step
        Clerk clerk(db.path());
        // Written after the clerk has read the table, so the list still holds the old names and a
        // partly taken-in read would be visible at once.
        db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = 'Новое'"));
        const int name = clerk.students.fieldIndex(QStringLiteral("ИмяСТ"));
        struct StopAtOnce : WorkProgress {
            bool proceed(qint64 done, qint64 total) override
            {
                told.emplace_back(done, total);
                return false;
            }
            std::vector<std::pair<qint64, qint64>> told;
        } stop;
        QVERIFY_THROWS_EXCEPTION(ActionWithdrawn, clerk.students.reread(stop));
        // One question and no more, after the first 4,096 of 10,240 records: the read stops at the
        // first no. What has been read by then is thrown away, as the unchanged first row shows.
        QCOMPARE(stop.told, (std::vector<std::pair<qint64, qint64>>{{4096, 10240}}));
        QVERIFY(clerk.students.value(0, name) != QStringLiteral("Новое"));
        clerk.students.reread();
        QCOMPARE(clerk.students.value(0, name), QStringLiteral("Новое"));
    }

    void rereadTakesInEveryChange()
    {
        Fixture f;
        f.table().moveTo(1);
        f.db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" = %1").arg(f.keys[0]));
        f.db.insert({{surname, QStringLiteral("Новиков")}});
        // Reads in the call itself and does not wait for the event loop. One student gone and one
        // added leave five; Петров is now at 0 but still current, since the place is found again
        // by the record and not by its number.
        f.table().reread();  // no event has been taken yet
        QCOMPARE(f.table().recordCount(), 5);
        QCOMPARE(f.table().value(4, f.table().fieldIndex(surname)), QStringLiteral("Новиков"));
        QCOMPARE(f.current(), QStringLiteral("Петров"));
    }

    // Rows are found by the key column, not by SQLite's own row id.
    void rowsAreFoundByTheirKey_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("table without rowid") << QStringLiteral("WITHOUT ROWID");
        QTest::newRow("a column named rowid") << QStringLiteral("rowid column");
    }

    void rowsAreFoundByTheirKey()
    {
        QFETCH(QString, change);
        TestDatabase db;
        db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\""));
        if (change == QLatin1String("WITHOUT ROWID")) {
            // SQLite does not allow AUTOINCREMENT in a table without row ids, so the word is taken
            // out of the usual statement.
            db.exec(Schema::createTableStatement().replace(QStringLiteral("AUTOINCREMENT"), QString()) +
                    QStringLiteral(" WITHOUT ROWID"));
        } else {
            db.exec(Schema::createTableStatement());
            // A column of this name hides SQLite's own row id. With its default of 77 the rows
            // would all answer to the same number, so a write that used rowid to find its record
            // would hit the wrong rows or none.
            db.exec(QStringLiteral("ALTER TABLE \"ИформацияОСтуденте\" ADD COLUMN rowid INTEGER DEFAULT 77"));
        }
        // Keys 5 and 9 with a gap between them, so that neither can be mistaken for a row's
        // position.
        db.exec(QStringLiteral("INSERT INTO \"ИформацияОСтуденте\" (\"Код\", \"ФамилияСТ\") VALUES (5, 'Пятый'), (9, 'Девятый')"));
        WorkingDirectory cwd(db.folder());
        TDataModule3 store;
        store.open();
        TableDataSet &table = store.TInfSt;
        table.last();
        table.edit();
        table.setFieldValue(surname, QStringLiteral("Девятая"));
        table.post();
        QCOMPARE(db.stored(9, surname), QStringLiteral("Девятая"));
        QCOMPARE(table.fieldAsText(surname), QStringLiteral("Девятая"));
        table.first();
        table.deleteRecord();
        QCOMPARE(db.rowCount(), 1);
        // Only this variant still has AUTOINCREMENT and can number a new record by itself. The
        // highest key so far was 9, so the next is 10.
        if (change == QLatin1String("rowid column")) {
            table.insert();
            table.setFieldValue(surname, QStringLiteral("Новый"));
            table.post();
            const qint64 key = table.fieldAsText(QStringLiteral("Код")).toLongLong();
            QCOMPARE(key, 10);
            QCOMPARE(db.stored(key, surname), QStringLiteral("Новый"));
        }
    }

    void storedBytesThatAreNotUtf8StillMatch()
    {
        Fixture f;
        // The byte FF does not occur in UTF-8, so the text that Qt makes of this value cannot be
        // turned back into the stored bytes. A conflict check that compared that text with the
        // column would see another program's change where there was none.
        f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"Группа\" = CAST(X'41FF42' AS TEXT) WHERE \"Код\" = %1")
                      .arg(f.keys[0]));
        f.openStore();
        f.table().edit();
        f.table().setFieldValue(group, QStringLiteral("ПИ-22"));
        f.table().next();
        QCOMPARE(f.db.stored(f.keys[0], group), QStringLiteral("ПИ-22"));
    }

    void recordIsKeptAsTheDatabaseCompletedIt()
    {
        Fixture f;
        f.db.exec(QStringLiteral("ALTER TABLE \"ИформацияОСтуденте\" ADD COLUMN \"Примечание\" VARCHAR(20) DEFAULT 'нет'"));
        // Reopened so that the store reads the table's fields again and knows the added one.
        f.openStore();
        f.table().insert();
        f.table().setFieldValue(surname, QStringLiteral("Новый"));
        f.table().post();
        // The field was not set by the program; the value is the column's default. The store must
        // take over what the database filled in, or the next write would compare a missing value
        // with 'нет' and report a conflict.
        QCOMPARE(f.current(QStringLiteral("Примечание")), QStringLiteral("нет"));
        // The next write matches what the database holds.
        f.table().edit();
        f.table().setFieldValue(QStringLiteral("Примечание"), QStringLiteral("да"));
        f.table().post();
        QCOMPARE(f.db.stored(f.table().fieldAsText(QStringLiteral("Код")).toLongLong(), QStringLiteral("Примечание")),
                 QStringLiteral("да"));
    }

    void insertTheDatabaseSkipsIsNotReportedAsWritten()
    {
        Fixture f;
        // RAISE(IGNORE) gives up the insert without an error, so SQLite reports success. The store
        // has to notice by itself that no row came of it and keep the record as unsaved and
        // without a key.
        f.db.exec(QStringLiteral("CREATE TRIGGER skip BEFORE INSERT ON \"ИформацияОСтуденте\" BEGIN SELECT RAISE(IGNORE); END"));
        f.table().insert();
        f.table().setFieldValue(surname, QStringLiteral("Пропавший"));
        QVERIFY(errorOf([&] { f.table().post(); }).contains(QStringLiteral("не добавила")));
        QCOMPARE(f.table().state(), DataSetState::Insert);
        QCOMPARE(f.current(), QStringLiteral("Пропавший"));
        QCOMPARE(f.table().fieldAsText(QStringLiteral("Код")), QString());
    }

    // What a registrar meets on a file is named in Russian, with the file and what to do, and
    // SQLite's own words after it; the record stays on screen, unsaved.
    // A save while another program holds the file's write lock says, as on a server, that nothing
    // was written and the typed values stay; once the lock is gone the same save writes them.
    void saveWhileTheFileIsLockedKeepsTheValues_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::newRow("changed record") << false;
        QTest::newRow("new record") << true;
    }

    void saveWhileTheFileIsLockedKeepsTheValues()
    {
        QFETCH(bool, inserting);
        Fixture f;
        f.store.reset();
        Clerk mine(f.db.path(), 200), holder(f.db.path());
        if (inserting) {
            mine.students.insert();
            mine.students.setFieldValue(surname, QStringLiteral("Новикова"));
        } else {
            mine.change(surname, QStringLiteral("Иванов-Мой"));
        }
        QSqlQuery lock(holder.connection.database());
        // Takes the write lock at once, without having written anything. Others can still read the
        // file, which makes this the case of a busy writer and not of an unreachable register.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const QString message = errorOf([&] { mine.students.save(); });
        QVERIFY2(message.startsWith(QStringLiteral("Запись сейчас занята"))
                     && message.contains(QStringLiteral("Ничего не записано, ваши изменения остаются на экране"))
                     && message.contains(QStringLiteral("БД Анкета.mdb»")),
                 qPrintable(message));
        QCOMPARE(mine.students.state(), inserting ? DataSetState::Insert : DataSetState::Edit);
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        // The earlier attempt must have left neither a half-open transaction nor a false conflict,
        // or this plain repetition would fail. The count shows that a new record was added once,
        // not twice.
        mine.students.save();
        const qint64 key = inserting ? mine.current(QStringLiteral("Код")).toLongLong() : f.keys[0];
        QCOMPARE(f.db.stored(key, surname), inserting ? QStringLiteral("Новикова") : QStringLiteral("Иванов-Мой"));
        QCOMPARE(f.db.rowCount(), inserting ? 6 : 5);
    }

    void diskFullWhileSavingANewRecordSaysSo()
    {
        FullDisk disk;
        Fixture f;
        f.table().moveTo(2);
        f.table().insert();
        // A questionnaire filled to the brim needs pages the file does not have yet.
        for (std::size_t field = 1; field < StudentRecord::fields.size(); ++field)
            f.table().setFieldValue(int(field), QString(StudentRecord::fields[field].declaredSize, QChar(u'Я')));
        f.table().setFieldValue(surname, QStringLiteral("Новикова"));
        disk.setFull(true);
        const QString message = errorOf([&] { f.table().post(); });
        // Room is given back before the checks, so that they, and the second post further down,
        // run on a working disk.
        disk.setFull(false);
        QVERIFY2(message.contains(QStringLiteral("диск заполнен")) && message.contains(QStringLiteral("«БД Анкета.mdb»"))
                     && message.contains(QStringLiteral("(database or disk is full)")),
                 qPrintable(message));
        QCOMPARE(f.table().state(), DataSetState::Insert);
        QCOMPARE(f.table().recNo(), 2);
        QCOMPARE(f.current(), QStringLiteral("Новикова"));
        QCOMPARE(f.db.rowCount(), 5);
        f.table().post();  // once there is room again
        QCOMPARE(f.db.rowCount(), 6);
        QCOMPARE(f.db.stored(f.current(QStringLiteral("Код")).toLongLong(), surname), QStringLiteral("Новикова"));
    }

    void registerDeletedOrReplacedWhileOpenIsNamed_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("deleted") << false;
        QTest::newRow("replaced by another file") << true;
    }

    void registerDeletedOrReplacedWhileOpenIsNamed()
    {
        QFETCH(bool, replaced);
        Fixture f;
        f.editAt(1, surname, QStringLiteral("Петров-Новый"));
        if (replaced) {
            const QString other = f.db.path() + QStringLiteral(".other");
            QVERIFY(QFile::copy(f.db.path(), other));
            // The C function replaces an existing file in one step, whereas QFile::rename refuses
            // when the target exists. The store's connection keeps the old file open, which no
            // longer has a name.
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(f.db.path()).constData()) == 0);
        } else {
            QVERIFY(QFile::remove(f.db.path()));
        }
        const QString message = errorOf([&] { f.table().post(); });
        // SQLite's own words speak of a readonly database, which would send the user looking at
        // permissions. Hence the message names the real cause first and keeps those words in
        // brackets.
        QVERIFY2(message.contains(QStringLiteral("«БД Анкета.mdb» удалён или заменён"))
                     && message.contains(QStringLiteral("(attempt to write a readonly database)")),
                 qPrintable(message));
        QCOMPARE(f.table().state(), DataSetState::Edit);
        QCOMPARE(f.current(), QStringLiteral("Петров-Новый"));
    }

    // A file SQLite opens for reading only (no right to write it), or whose folder takes no journal.
    void registerTheProgramMayNotWriteOpensAndSaysSoAtASave_data()
    {
        QTest::addColumn<bool>("fileReadOnly");
        QTest::addColumn<QString>("expected");
        QTest::newRow("read-only file") << true << QStringLiteral("«БД Анкета.mdb» открыт только для чтения");
        QTest::newRow("folder without the right to write")
            << false << QStringLiteral("«БД Анкета.mdb» можно только читать: у программы нет права на запись в его папку");
    }

    void registerTheProgramMayNotWriteOpensAndSaysSoAtASave()
    {
        QFETCH(bool, fileReadOnly);
        QFETCH(QString, expected);
        TestDatabase db;
        db.insert({{surname, QStringLiteral("Иванов")}});
        db.makeReadOnly();
        // makeReadOnly covers both the file and its folder. For the second case the file gets its
        // write permission back, so SQLite opens it for writing and fails only when it cannot
        // create its journal in the folder. This is why isReadOnly is false there.
        if (!fileReadOnly)
            QVERIFY(QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                         | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
        WorkingDirectory cwd(db.folder());
        TDataModule3 store;
        // Made after the files and permissions are prepared, since that needs the owner's rights,
        // and before the store opens, so that the register is met with the lesser ones. As the
        // last object declared it is also the first to go.
        AsAnotherAccount user;
        store.open();
        QCOMPARE(store.ADOConnection1.isReadOnly(), fileReadOnly);
        QCOMPARE(store.TInfSt.fieldAsText(surname), QStringLiteral("Иванов"));
        store.TInfSt.edit();
        store.TInfSt.setFieldValue(surname, QStringLiteral("Иванова"));
        const QString message = errorOf([&] { store.TInfSt.post(); });
        QVERIFY2(message.contains(expected) && message.contains(QStringLiteral("(attempt to write a readonly database)")),
                 qPrintable(message));
        QCOMPARE(store.TInfSt.state(), DataSetState::Edit);
        QCOMPARE(store.TInfSt.fieldAsText(surname), QStringLiteral("Иванова"));
    }

    // A file that opens but whose table is damaged is named, with what to do, not left to
    // SQLite's bare words.
    void damagedTableIsNamedWithWhatToDo()
    {
        TestDatabase db;
        db.insertDemo(300);
        QFile file(db.path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray header = file.read(100);
        // An SQLite file holds its page size in bytes 16 and 17 of the header, high byte first: 10
        // 00 means 4096.
        const qint64 pageSize = (uchar(header[16]) << 8) | uchar(header[17]);
        QVERIFY(file.size() > 10 * pageSize);
        // The table's first page, past the schema; the journal's pages come after the table's.
        const qint64 rootPage = db.value(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'")
                                             .arg(StudentRecord::tableName)).toLongLong();
        // Pages are numbered from 1, so page 3 of 4096 bytes starts at 8192. The bytes written
        // there spoil the page's header. The schema on page 1 stays intact, so the file opens as a
        // database and the damage shows when the table is read.
        file.seek((rootPage - 1) * pageSize);
        file.write(QByteArray(16, '\xff'));
        file.close();
        WorkingDirectory cwd(db.folder());
        TDataModule3 store;
        const QString message = errorOf([&] { store.open(); });
        QVERIFY2(message.contains(QStringLiteral("«БД Анкета.mdb» повреждён")) && message.contains(QStringLiteral("anketa-db restore"))
                     && message.contains(QStringLiteral("(database disk image is malformed)")),
                 qPrintable(message));
        // A table read in part must not stay open, as it would look like a shorter register.
        QVERIFY(!store.TInfSt.isActive());
    }

    // A write is kept as the database holds it after the write itself: a read that fails after a
    // write that succeeded makes no false conflict of the next one.
    void writtenRecordNeedsNoSecondRead()
    {
        Fixture f;
        f.editAt(4, surname, QStringLiteral("Орлов-Мой"));
        {
            // From here a separate SELECT on the store's connection fails. The post must
            // nevertheless succeed, so it has to get the stored values from the write itself.
            Refusal noReads(f.store->ADOConnection1, SQLITE_SELECT);
            QCOMPARE(errorOf([&] { f.table().post(); }), QStringLiteral("<no error>"));
        }
        QCOMPARE(f.db.stored(f.keys[4], surname), QStringLiteral("Орлов-Мой"));
        QCOMPARE(f.table().state(), DataSetState::Browse);
        f.editAt(4, surname, QStringLiteral("Орлов"));
        // Uses the originals kept by the post above. Had they remained at Орлов, this write would
        // report a conflict with the program's own Орлов-Мой.
        QCOMPARE(errorOf([&] { f.table().post(); }), QStringLiteral("<no error>"));
        QCOMPARE(f.db.stored(f.keys[4], surname), QStringLiteral("Орлов"));
    }

    // The table's key comes from its description; one that cannot be read fails the open, rather
    // than leaving a table that cannot be written.
    void unreadableTableDescriptionFailsTheOpen()
    {
        TestDatabase db;
        db.insert({{surname, QStringLiteral("Иванов")}});
        WorkingDirectory cwd(db.folder());
        TDataModule3 store;
        // Opens the connection by itself, without the table, so that the refusal can be put in
        // place just before the table's description is read.
        store.ADOConnection1.open(QStringLiteral("БД Анкета.mdb"));
        {
            Refusal noPragmas(store.ADOConnection1, SQLITE_PRAGMA);
            QCOMPARE(errorOf([&] { store.TInfSt.open(); }), QStringLiteral("not authorized"));
        }
        QVERIFY(!store.TInfSt.isActive());
        // The failed attempt leaves nothing behind: the same table opens now. The deletion shows
        // that its key was read this time, as a record without a known key could not be deleted.
        store.TInfSt.open();
        store.TInfSt.deleteRecord();
        QCOMPARE(db.rowCount(), 0);
    }

    void tableWithoutASingleIntegerKeyIsNotWritten()
    {
        TestDatabase db;
        db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\""));
        // A key of two text columns. The two rows share a surname, so a deletion that went by one
        // of the columns would remove both. The table can still be read, but a write is refused
        // before it reaches the file.
        db.exec(QStringLiteral("CREATE TABLE \"ИформацияОСтуденте\" (\"ФамилияСТ\" VARCHAR(50), \"ИмяСТ\" VARCHAR(50), "
                               "PRIMARY KEY (\"ФамилияСТ\", \"ИмяСТ\"))"));
        for (const char *name : {"Иван", "Пётр"})
            db.exec(QStringLiteral("INSERT INTO \"ИформацияОСтуденте\" VALUES ('Иванов', '%1')").arg(QString::fromUtf8(name)));
        WorkingDirectory cwd(db.folder());
        TDataModule3 store;
        store.open();
        QVERIFY(errorOf([&] { store.TInfSt.deleteRecord(); }).contains(QStringLiteral("no key field")));
        QCOMPARE(db.rowCount(), 2);
        QCOMPARE(store.TInfSt.recordCount(), 2);
    }

    void typingIntoAnEmptyViewStartsANewRecord()
    {
        Fixture f;
        f.table().setFilter(QStringLiteral("Группа='нет такой'"));
        TypedText typed(f.store->DSInfST, surname);
        typed.type(QStringLiteral("Первый"));
        // There is no record to edit in an empty view, so beginning to type opens a new one.
        QCOMPARE(f.table().state(), DataSetState::Insert);
        f.table().next();  // takes the typed text, then writes it
        QCOMPARE(f.db.rowCount(), 6);
        // The record stays shown although it does not match the filter, because it is current. It
        // is also the only one in the view, so next has nowhere to go.
        QCOMPARE(f.current(), QStringLiteral("Первый"));
    }

    void writePendingChangesTakesTypedTextAsAMoveWould()
    {
        Fixture f;
        TypedText typed(f.store->DSInfST, surname);
        typed.type(QStringLiteral("Иванов-Петров"));
        // Collects the text from the controls and posts it like a move, but without leaving the
        // record. The file has the new surname while the record is still held only in the control
        // until this call.
        f.table().writePendingChanges();
        QCOMPARE(f.table().state(), DataSetState::Browse);
        QCOMPARE(f.db.stored(f.keys[0], surname), QStringLiteral("Иванов-Петров"));
    }

    void closingDiscardsThePendingChange()
    {
        Fixture f;
        f.table().edit();
        f.table().setFieldValue(surname, QStringLiteral("Потерян"));
        // Destroys the store in the middle of an edit. Closing neither writes the change nor asks,
        // so whoever closes the register must have dealt with pending changes beforehand.
        f.openStore();
        QCOMPARE(f.current(), QStringLiteral("Иванов"));
    }

    void closedTableReportsItself()
    {
        TestDatabase db;
        db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\""));
        WorkingDirectory cwd(db.folder());
        TDataModule3 store;
        QVERIFY(errorOf([&] { store.open(); }).contains(QStringLiteral("ИформацияОСтуденте")));
        // The connection opens first and the table fails after it, so the store is left half open:
        // connected, but with a closed data set. The checks below use it in that condition.
        QVERIFY(store.ADOConnection1.isOpen());
        const QString closed = QStringLiteral("TInfSt: Cannot perform this operation on a closed dataset");
        QCOMPARE(errorOf([&] { store.TInfSt.locate(surname, QStringLiteral("x")); }), closed);
        QCOMPARE(errorOf([&] { store.TInfSt.insert(); }), closed);
        QCOMPARE(errorOf([&] { store.TInfSt.fieldAsText(QStringLiteral("Код")); }),
                 QStringLiteral("TInfSt: Field 'Код' not found"));
        // Without fields there is nothing to check an expression against, so it is kept as given
        // and no error is raised. On an open table the same text would be refused.
        store.TInfSt.setFilter(QStringLiteral("not even an expression ("));
        QCOMPARE(store.TInfSt.filter(), QStringLiteral("not even an expression ("));
        QVERIFY(!store.DSInfST.beginEdit());
    }
};

TEST_GUILESS_MAIN(StoreTest)
#include "test_store.moc"
