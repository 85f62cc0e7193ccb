// The journal in the main window: «Сервис» → «История записи…» and «Удалённые студенты…» with its
// erase and act, «Сведения об организации…» (their place in the menu is the main window's test's),
// and the history's printout.
#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/journal/Organization.h"
#include "records/journal/Journal.h"
#include "records/yearend/StudentArchive.h"
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "report/HistoryPrintout.h"
#include "report/PreviewWindow.h"
#include "tests/ModalDialogs.h"
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "ui/ArchiveWindow.h"
#include "ui/DeletedWindow.h"
#include "ui/ErasureDialog.h"
#include "ui/HistoryWindow.h"
#include "ui/OrganizationWindow.h"
#include "ui/Unit1.h"

#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QAbstractItemModelTester>
#include <QTableWidget>
#include <QtTest>

namespace {

// Column holding the surname. The helpers and tests below use it both to fill the register and to
// read it back.
const QString surname = QStringLiteral("ФамилияСТ");

// The order matters: `f.keys[i]` is the key of the i-th student here, and the tests pair positions
// with names (0 Иванова, 1 Петров, 2 Сидорова). Сидорова is given no group, so her group cell is
// expected blank in the list of the deleted.
QList<ProgramFixture::Student> threeStudents()
{
    return {{{surname, QStringLiteral("Иванова")}, {QStringLiteral("ИмяСТ"), QStringLiteral("Анна")}, {QStringLiteral("Группа"), QStringLiteral("ПИ-21")}},
            {{surname, QStringLiteral("Петров")}, {QStringLiteral("ИмяСТ"), QStringLiteral("Пётр")}, {QStringLiteral("Группа"), QStringLiteral("ЭК-22")}},
            {{surname, QStringLiteral("Сидорова")}, {QStringLiteral("ИмяСТ"), QStringLiteral("Мария")}}};
}

// Finds the menu action by its object name on the main window, so a ProgramFixture has to be
// alive. The tests read what their handlers collected right after `trigger()`, which means each
// handler must be installed before the action is triggered.
QAction *serviceItem(const QString &name)
{
    return ProgramFixture::child<QAction>(Form1, name);
}

// A cell without an item yields a null string, and Qt compares that as equal to an empty one. A
// row read this way therefore cannot tell a cell that was never set from one set to empty text.
QStringList rowOf(QTableWidget *table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return cells;
}

// How many values the journal of the register at `path` keeps for the record `key`.
int journalValuesOf(const TestDatabase &db, qint64 key)
{
    // Counts values, not entries: a single insert of three fields adds three. Zero means that no
    // value of the record is left in the journal, and says nothing about whether the entries
    // themselves remain.
    return db.value(QStringLiteral("SELECT count(*) FROM \"ЖурналЗначения\" v JOIN \"Журнал\" j ON j.\"Номер\" = v.\"Запись\" "
                                   "WHERE j.\"Код\" = %1").arg(key))
        .toInt();
}

// Opens «Удалённые студенты…» and presses «Уничтожить…» for the first student listed; how many
// students the window lists afterwards, and whether the button could be pressed.
struct ErasureRun {
    // -1 is a count no table can return, so a comparison with 0 or 1 also fails when the window
    // never opened and the handler never ran.
    int listedAfter = -1;
    bool eraseEnabled = false;
};
// The erase asks further questions of its own, so the caller has to install the handlers for the
// reason and save dialogs and queue the box answers before calling this.
ErasureRun eraseFirstDeleted()
{
    ErasureRun run;
    // The handler lives as long as the returned timer, so the result is kept in a variable until
    // `trigger()` has returned; dropped at once, it would take the timer with it.
    const auto watch = onModal<DeletedWindow>([&](DeletedWindow *window) {
        auto *erase = ProgramFixture::child<QPushButton>(window, QStringLiteral("eraseButton"));
        run.eraseEnabled = erase->isEnabled();
        // No row is selected here: the erase acts on the student the window has chosen by itself
        // on opening. A click on a disabled button does nothing, in which case the count read next
        // is simply the unchanged one.
        erase->click();
        run.listedAfter = ProgramFixture::child<QTableWidget>(window, QStringLiteral("deletedTable"))->rowCount();
        window->close();
    });
    serviceItem(QStringLiteral("deletedStudentsAction"))->trigger();
    return run;
}

// Answers the erase's own dialog: the reason typed, each who destroys on a line of its own.
[[nodiscard]] std::unique_ptr<QTimer> answerErasureDialog(const QString &reason, const QStringList &destroyers, bool proceed,
                                                          bool *proceedWithoutReason = nullptr)
{
    // Captured by value because the handler runs after this function has returned.
    // `proceedWithoutReason` is copied as a pointer, so the caller's bool must outlive the
    // returned timer.
    return onModal<ErasureDialog>([=](ErasureDialog *dialog) {
        auto *ok = ProgramFixture::child<QPushButton>(dialog, QStringLiteral("okButton"));
        // Read before anything is typed, since the state of the button with the reason still blank
        // is what the caller wants to know.
        if (proceedWithoutReason)
            *proceedWithoutReason = ok->isEnabled();
        typeInto(ProgramFixture::child<QLineEdit>(dialog, QStringLiteral("reasonEdit")), reason);
        auto *lines = ProgramFixture::child<QPlainTextEdit>(dialog, QStringLiteral("destroyersEdit"));
        // Return is pressed before each name that differs from the first: two destroyers give
        // first, Return, second, and so two lines with no blank one at the end. An empty list
        // types nothing.
        for (const QString &destroyer : destroyers) {
            if (destroyer != destroyers.first())
                QTest::keyClick(lines, Qt::Key_Return);
            typeInto(lines, destroyer);
        }
        // The cancelled case also has its reason typed by now, so it shows that cancelling stops
        // the erase even when the dialog was filled in.
        ProgramFixture::child<QPushButton>(dialog, proceed ? QStringLiteral("okButton") : QStringLiteral("cancelButton"))->click();
    });
}

// Every text of a prepared report, page by page.
QStringList textsOf(const PreparedReport &report)
{
    // Flattens the pages into one list, so that a text can be counted over the whole report
    // wherever the page breaks fall.
    QStringList texts;
    for (const PreparedPage &page : report.pages)
        for (const PreparedText &text : page.texts)
            texts << text.text;
    return texts;
}

}  // namespace

// Lets the vector travel through QVariant as a column of test data. The macro has to stand at
// global scope and ahead of the first `addColumn` or `QFETCH` of the type.
Q_DECLARE_METATYPE(std::vector<JournalEntry>)

class JournalWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Makes one posted and one pending change to the second student, opens the history from the
    // menu, and compares the newest and oldest lines along with the title and headings.
    void historyShowsTheCurrentRecordNewestFirst()
    {
        ProgramFixture f(threeStudents());
        TableDataSet &students = DataModule3->TInfSt;
        // Positions count from zero, so this is Петров, whose key is `f.keys[1]`.
        students.moveTo(1);
        students.edit();
        students.setFieldValue(surname, QStringLiteral("Петренко"));
        students.post();
        students.edit();
        students.setFieldValue(QStringLiteral("Группа"), QStringLiteral("ЭК-23"));  // left pending: the window writes it
        QStringList title, headings, newest, oldest;
        int rows = 0;
        bool tableHasFocus = false;
        const auto watch = onModal<HistoryWindow>([&](HistoryWindow *window) {
            title << ProgramFixture::child<QLabel>(window, QStringLiteral("recordLabel"))->text();
            auto *table = ProgramFixture::child<QTableWidget>(window, QStringLiteral("historyTable"));
            for (int column = 0; column < table->columnCount(); ++column)
                headings << table->horizontalHeaderItem(column)->text();
            rows = table->rowCount();
            newest = rowOf(table, 0);
            oldest = rowOf(table, rows - 1);
            tableHasFocus = window->focusWidget() == table;
            // Escape has to close the window, or the modal call under `trigger()` would not
            // return.
            QTest::keyClick(window, Qt::Key_Escape);
        });
        serviceItem(QStringLiteral("historyAction"))->trigger();
        QVERIFY(tableHasFocus);  // for the keys at once
        // The title carries the changed surname Петренко, so it comes from the record as it now
        // stands and not from its first journal entry.
        QCOMPARE(title, QStringList{QStringLiteral("Запись %1: Петренко Пётр").arg(f.keys[1])});
        QCOMPARE(headings, (QStringList{QStringLiteral("Когда"), QStringLiteral("Кто"), QStringLiteral("Что"),
                                        QStringLiteral("Поле"), QStringLiteral("Было"), QStringLiteral("Стало")}));
        // The test's own insert was another program's (three values), then two changes of this one.
        QCOMPARE(rows, 5);
        // `mid(1)` drops the time, which differs on each run and is checked by its format below.
        // Seeing «ЭК-23» here proves that the pending edit was posted before the journal was read.
        QCOMPARE(newest.mid(1), (QStringList{JournalSchema::accountName(), QStringLiteral("изменение"), QStringLiteral("Группа"),
                                             QStringLiteral("«ЭК-22»"), QStringLiteral("«ЭК-23»")}));
        QVERIFY2(QDateTime::fromString(newest[0], QStringLiteral("dd.MM.yyyy HH:mm:ss")).isValid(), qPrintable(newest[0]));
        // An entry's fields in the table's order.
        QCOMPARE(oldest.mid(1), (QStringList{QStringLiteral("другая программа"), QStringLiteral("добавление"), QStringLiteral("Группа"),
                                             QString(), QStringLiteral("«ЭК-22»")}));
        QVERIFY(f.boxes.seen().isEmpty());
    }

    // What the newest entry of a journal shows (what, field, before, after): empty text apart from
    // no value, nothing on the side an insert or a delete has not, and a return as such.
    void historyLinesTellEmptyTextAndReturns_data()
    {
        QTest::addColumn<std::vector<JournalEntry>>("journal");  // oldest first
        QTest::addColumn<QStringList>("shown");
        // The local `surname` hides the file-level constant and has the same value.
        const QString name = QStringLiteral("ИмяСТ"), surname = QStringLiteral("ФамилияСТ");
        const auto entry = [](JournalAction action, qint64 key, std::vector<JournalValue> values) {
            // All entries built here share one time, so nothing but their place in the vector says
            // which is newer.
            return JournalEntry{0, QDateTime(QDate(2026, 12, 24), QTime(10, 0), Qt::UTC), QStringLiteral("clerk1"), action, key, {},
                                std::move(values)};
        };
        // `added` and `removed` mirror each other: same key, same field, same text. The return
        // case needs exactly that match, and the cases after it each break one part of it.
        const JournalEntry added = entry(JournalAction::Insert, 7, {{surname, {}, QStringLiteral("Иванова")}});
        const JournalEntry removed = entry(JournalAction::Delete, 7, {{surname, QStringLiteral("Иванова"), {}}});
        // `QString("")` is empty but not null, while `{}` stands for no value. An insert has no
        // earlier side, so that cell stays blank and does not read «нет значения».
        QTest::newRow("insert of empty text")
            << std::vector{entry(JournalAction::Insert, 7, {{name, {}, QString("")}})}
            << QStringList{QStringLiteral("добавление"), QStringLiteral("Имя"), QString(), QStringLiteral("«»")};
        // An update has both sides, so a missing value must be spelled out here, where an insert
        // or a delete leaves the cell blank.
        QTest::newRow("no value to empty text")
            << std::vector{added, entry(JournalAction::Update, 7, {{name, {}, QString("")}})}
            << QStringList{QStringLiteral("изменение"), QStringLiteral("Имя"), QStringLiteral("нет значения"), QStringLiteral("«»")};
        QTest::newRow("empty text to no value")
            << std::vector{added, entry(JournalAction::Update, 7, {{name, QString(""), {}}})}
            << QStringList{QStringLiteral("изменение"), QStringLiteral("Имя"), QStringLiteral("«»"), QStringLiteral("нет значения")};
        QTest::newRow("delete of empty text")
            << std::vector{entry(JournalAction::Delete, 7, {{name, QString(""), {}}})}
            << QStringList{QStringLiteral("удаление"), QStringLiteral("Имя"), QStringLiteral("«»"), QString()};
        // An insert that follows the delete of the same key with the same values is told as a
        // return.
        QTest::newRow("return") << std::vector{added, removed, added}
                                << QStringList{QStringLiteral("возврат из удалённых"), QStringLiteral("Фамилия"), QString(),
                                               QStringLiteral("«Иванова»")};
        // The key matches the deleted record but the surname is now Иванов, so this is a new
        // record that took over key 7, not a return.
        QTest::newRow("another record with the deleted key")
            << std::vector{added, removed, entry(JournalAction::Insert, 7, {{surname, {}, QStringLiteral("Иванов")}})}
            << QStringList{QStringLiteral("добавление"), QStringLiteral("Фамилия"), QString(), QStringLiteral("«Иванов»")};
        // The values match, but the key is 8 and the deleted one was 7, so this is an ordinary
        // insert.
        QTest::newRow("the same values under another key")
            << std::vector{added, removed, entry(JournalAction::Insert, 8, {{surname, {}, QStringLiteral("Иванова")}})}
            << QStringList{QStringLiteral("добавление"), QStringLiteral("Фамилия"), QString(), QStringLiteral("«Иванова»")};
        // The entry before the last insert is an update, not a delete. Repeating the values of the
        // first insert under the same key is then not enough to make a return.
        QTest::newRow("insert after a change")
            << std::vector{added, entry(JournalAction::Update, 7, {{surname, QStringLiteral("Иванова"), {}}}), added}
            << QStringList{QStringLiteral("добавление"), QStringLiteral("Фамилия"), QString(), QStringLiteral("«Иванова»")};
    }
    void historyLinesTellEmptyTextAndReturns()
    {
        QFETCH(std::vector<JournalEntry>, journal);
        QFETCH(QStringList, shown);
        // The journal goes in oldest first and the lines come out newest first, so `front()`
        // belongs to the last entry of the vector.
        const std::vector<HistoryLine> lines = historyLines(journal);
        // Skips the time and the account, leaving the four cells of the `shown` column: what,
        // field, before, after.
        QCOMPARE(QStringList(lines.front().cells.begin() + 2, lines.front().cells.end()), shown);
    }

    // A student brought back shows a return in the history window, and its printout names the
    // register with its path and the day it is printed.
    void historyWindowTellsAReturnAndPrintsTheRegister()
    {
        // Leaves Сидорова with a change, a delete and a return in the journal, then prints from
        // inside the history window, so two modal windows are open one over the other.
        ProgramFixture f(threeStudents());
        TableDataSet &students = DataModule3->TInfSt;
        students.moveTo(2);
        students.edit();
        // Sets empty text, not a missing value, so that the history line for this change has to
        // end in «».
        students.setFieldValue(QStringLiteral("ИмяСТ"), QString(""));
        students.post();
        students.deleteRecord();
        // The return goes through the journal directly, behind the data set's back. That is why
        // the data set is reread and then placed on her again: the history shows the current
        // record.
        Journal(DataModule3->ADOConnection1).undelete(f.keys[2]);
        students.reread();
        QVERIFY(students.locate(StudentRecord::keyField, QString::number(f.keys[2])));
        QList<QStringList> rows;
        QList<PreparedPage> pages;
        // Installed before the history window opens, because the preview appears while the handler
        // of that window is still inside its click on the print button.
        const auto preview = onModal<PreviewWindow>([&](PreviewWindow *window) {
            // A failed `QTRY_VERIFY` returns from the lambda at once. The guard still closes the
            // window then, and without it the modal loop would go on and hang the test.
            const auto closing = qScopeGuard([window] { window->close(); });
            // The pages are copied after the window reports itself filled; before that they may be
            // incomplete.
            QTRY_VERIFY(window->isFilled());
            pages = window->pages();
        });
        const auto watch = onModal<HistoryWindow>([&](HistoryWindow *window) {
            const auto closing = qScopeGuard([window] { window->close(); });
            auto *table = ProgramFixture::child<QTableWidget>(window, QStringLiteral("historyTable"));
            for (int row = 0; row < table->rowCount(); ++row)
                rows << rowOf(table, row).mid(2);
            ProgramFixture::child<QPushButton>(window, QStringLiteral("printButton"))->click();
        });
        serviceItem(QStringLiteral("historyAction"))->trigger();
        const QStringList returned{QStringLiteral("возврат из удалённых"), QStringLiteral("Фамилия"), QString(), QStringLiteral("«Сидорова»")};
        // `value(0)` gives an empty list when there are no rows, so an empty history fails the
        // comparison instead of reading out of bounds.
        QCOMPARE(rows.value(0), returned);
        // Searched for and not taken by index, because the lines of the later delete and return
        // stand above this change.
        QVERIFY2(rows.contains(QStringList({QStringLiteral("изменение"), QStringLiteral("Имя"), QStringLiteral("«Мария»"), QStringLiteral("«»")})),
                 qPrintable(rows.value(2).join(u'|') + QStringLiteral(" …")));
        QVERIFY(!pages.isEmpty());
        // The path is expected in absolute form, whatever form the fixture's own path has.
        const QString source = QStringLiteral("Реестр: %1. Дата печати: %2")
                                   .arg(QFileInfo(f.db.path()).absoluteFilePath(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        for (const PreparedPage &page : pages) {
            QStringList texts;
            for (const PreparedText &text : page.texts)
                texts << text.text;
            QVERIFY2(texts.contains(source), qPrintable(texts.join(u'|')));
        }
        QVERIFY(f.boxes.seen().isEmpty());
    }

    // Brings the student back with the window's button and checks three things: the list empties,
    // the main window's data set stands on the returned record, and the register stores its values
    // again.
    void deletedStudentIsBroughtBackCurrent()
    {
        ProgramFixture f(threeStudents());
        TableDataSet &students = DataModule3->TInfSt;
        students.moveTo(0);
        students.deleteRecord();
        QCOMPARE(students.recordCount(), 2);
        QStringList listed;
        bool emptyAfter = false;
        const auto watch = onModal<DeletedWindow>([&](DeletedWindow *window) {
            auto *table = ProgramFixture::child<QTableWidget>(window, QStringLiteral("deletedTable"));
            listed = rowOf(table, 0);
            // What is left is key, account, surname, name and group, in the order compared below.
            listed.removeAt(1);  // the time
            ProgramFixture::child<QPushButton>(window, QStringLiteral("undeleteButton"))->click();
            // With the last student gone nothing is chosen, so the button must be disabled as well
            // as the table empty.
            emptyAfter = table->rowCount() == 0
                && !ProgramFixture::child<QPushButton>(window, QStringLiteral("undeleteButton"))->isEnabled();
            window->close();
        });
        // Answers are queued ahead, since the box appears while `trigger()` is still running.
        f.boxes.answer(QStringLiteral("OK"));
        serviceItem(QStringLiteral("deletedStudentsAction"))->trigger();
        QCOMPARE(listed, (QStringList{QString::number(f.keys[0]), JournalSchema::accountName(), QStringLiteral("Иванова"),
                                      QStringLiteral("Анна"), QStringLiteral("ПИ-21")}));
        QVERIFY(emptyAfter);
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Запись с кодом %1 восстановлена").arg(f.keys[0]));
        QCOMPARE(students.recordCount(), 3);
        // The test does not move the data set after the return, so this shows that the window left
        // it on the student brought back.
        QCOMPARE(students.fieldAsText(StudentRecord::keyField), QString::number(f.keys[0]));
        QCOMPARE(students.fieldAsText(surname), QStringLiteral("Иванова"));
        // Read from the register itself, so a value present in the data set alone would not pass.
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("Группа")), std::optional<QString>(QStringLiteral("ПИ-21")));
    }

    // The list follows the register while it is open: a student another program brings back
    // leaves it, one deleted elsewhere joins it, and the chosen student stays chosen until it leaves.
    void deletedListFollowsOtherPrograms()
    {
        ProgramFixture f(threeStudents());
        TableDataSet &students = DataModule3->TInfSt;
        students.moveTo(0);
        students.deleteRecord();
        // Иванова is already gone, so the positions have shifted: 0 is now Петров and 1 is
        // Сидорова. The second student deleted is therefore the one with `f.keys[2]`.
        students.moveTo(1);
        students.deleteRecord();
        const QString account = JournalSchema::accountName(), other = QStringLiteral("другая программа");
        // Runs the return in a separate process, so the open window can learn of it from the
        // register alone. A failed check leaves this lambda but not its caller; the wait that
        // follows then fails in its turn.
        const auto undelete = [&](qint64 key) {
            const ToolRun run = runTool(f.db.folder(), {QStringLiteral("undelete"), f.db.path(), QString::number(key)});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        };
        QStringList headings;
        QList<QStringList> opened, broughtBack, deletedElsewhere;
        QStringList chosen;
        // Starts as true so that the final check also fails when the handler stops early and never
        // reads the button.
        bool mayReturnLast = true;
        const auto watch = onModal<DeletedWindow>([&](DeletedWindow *window) {
            const auto closing = qScopeGuard([window] { window->close(); });  // a failed wait returns early
            auto *table = ProgramFixture::child<QTableWidget>(window, QStringLiteral("deletedTable"));
            auto *button = ProgramFixture::child<QPushButton>(window, QStringLiteral("undeleteButton"));
            // Watches the table's model while rows come and go, and fails the test if its signals
            // and its contents disagree.
            QAbstractItemModelTester tester(table->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            const auto rows = [&] {
                QList<QStringList> shown;
                // Leaves out column 1, the time, which cannot be known beforehand.
                for (int row = 0; row < table->rowCount(); ++row)
                    shown << rowOf(table, row).mid(0, 1) + rowOf(table, row).mid(2);
                return shown;
            };
            // Gives the key of the chosen student, or a null string when no row is selected or the
            // button is disabled. A selection thus counts as a choice when the button agrees with
            // it.
            const auto selected = [&] {
                const QList<QTableWidgetItem *> items = table->selectedItems();
                return items.isEmpty() || !button->isEnabled() ? QString() : items[0]->text();
            };
            for (int column = 0; column < table->columnCount(); ++column)
                headings << table->horizontalHeaderItem(column)->text();
            opened = rows();
            // Row 1 is Сидорова. Once Иванова above her is brought back she moves to row 0, so a
            // window that remembered the row number and not the student would lose the choice.
            table->selectRow(1);
            undelete(f.keys[0]);
            // The window picks up the change in its own time, so the count is polled with events
            // running until it matches or the wait expires.
            QTRY_COMPARE(table->rowCount(), 1);
            broughtBack = rows();
            chosen << selected();
            // Plain SQL from outside the program, which is why the journal names «другая
            // программа» for this delete and the account for the other two.
            f.db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" = %1").arg(f.keys[1]));
            QTRY_COMPARE(table->rowCount(), 2);
            deletedElsewhere = rows();
            chosen << selected();
            // Brings back the chosen student herself. Петров is still listed, but the choice must
            // not pass to him, so the button ends up disabled.
            undelete(f.keys[2]);
            QTRY_COMPARE(table->rowCount(), 1);
            chosen << selected();
            mayReturnLast = button->isEnabled();
        });
        serviceItem(QStringLiteral("deletedStudentsAction"))->trigger();
        QCOMPARE(headings, (QStringList{QStringLiteral("Код"), QStringLiteral("Когда"), QStringLiteral("Кто"), QStringLiteral("Фамилия"),
                                        QStringLiteral("Имя"), QStringLiteral("Группа")}));
        const QString first = QString::number(f.keys[0]), second = QString::number(f.keys[1]), third = QString::number(f.keys[2]);
        const QStringList ivanova{first, account, QStringLiteral("Иванова"), QStringLiteral("Анна"), QStringLiteral("ПИ-21")};
        const QStringList sidorova{third, account, QStringLiteral("Сидорова"), QStringLiteral("Мария"), QString()};
        const QStringList petrov{second, other, QStringLiteral("Петров"), QStringLiteral("Пётр"), QStringLiteral("ЭК-22")};
        QCOMPARE(opened, (QList<QStringList>{ivanova, sidorova}));  // in the order they were deleted
        QCOMPARE(broughtBack, QList<QStringList>{sidorova});
        QCOMPARE(deletedElsewhere, (QList<QStringList>{sidorova, petrov}));
        // Chosen: Сидорова while she is listed; nobody once she is brought back.
        QCOMPARE(chosen, (QStringList{third, third, QString()}));
        QVERIFY(!mayReturnLast);
        QVERIFY(f.boxes.seen().isEmpty());
    }

    // Another program gave the deleted one's key to another record meanwhile: the student comes
    // back under a key of their own, and the box says so.
    void returnTakesANewKeyWhenTheKeyIsTaken()
    {
        ProgramFixture f(threeStudents());
        DataModule3->TInfSt.moveTo(0);
        DataModule3->TInfSt.deleteRecord();
        const auto watch = onModal<DeletedWindow>([&](DeletedWindow *window) {
            // Runs when the window is already open and has listed the student, so the key is still
            // free when the list is made and taken by the time the button is pressed.
            f.db.exec(QStringLiteral("INSERT INTO \"ИформацияОСтуденте\" (\"Код\", \"ФамилияСТ\") VALUES (%1, 'Другая')").arg(f.keys[0]));
            ProgramFixture::child<QPushButton>(window, QStringLiteral("undeleteButton"))->click();
            window->close();
        });
        serviceItem(QStringLiteral("deletedStudentsAction"))->trigger();
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        TableDataSet &students = DataModule3->TInfSt;
        // The new key is not known beforehand, so it is read from the record the data set stands
        // on, and the text of the box must name the same one.
        const QString returned = students.fieldAsText(StudentRecord::keyField);
        QCOMPARE(boxes[0].text, QStringLiteral("Запись с кодом %1 восстановлена под новым кодом %2: код %1 занят другой записью")
                                    .arg(QString::number(f.keys[0]), returned));
        QCOMPARE(students.fieldAsText(surname), QStringLiteral("Иванова"));
        // The record that took the old key must come through the return unchanged.
        QCOMPARE(f.db.stored(f.keys[0], surname), std::optional<QString>(QStringLiteral("Другая")));
    }

    // A student in the archive is erased from «Архив…» the same way, and the act says where the
    // record was kept.
    void archivedStudentIsErasedWithItsAct()
    {
        ProgramFixture f(threeStudents());
        // The reason and date given here are what the act must quote at the end, as «выпуск,
        // 30.06.2025».
        StudentArchive(DataModule3->ADOConnection1).archive(f.keys[0], {QStringLiteral("выпуск"), QDate(2025, 6, 30)});
        QTemporaryDir folder;
        const auto dialog = answerErasureDialog(QStringLiteral("истёк срок хранения"), {QStringLiteral("Иванова А. П., секретарь")}, true);
        // The name is chosen without an extension; the act is later read from «акт.pdf». The
        // handler's parameter hides the outer `dialog`, which must stay alive as the timer
        // answering the reason dialog.
        const auto save = onModal<QFileDialog>([&](QFileDialog *dialog) { chooseFile(dialog, folder.filePath(QStringLiteral("акт"))); });
        // Answers are used in the order the boxes appear: first the confirmation, then the message
        // that the erase is done.
        f.boxes.answer(QStringLiteral("Уничтожить"));
        f.boxes.answer(QStringLiteral("OK"));
        int listedAfter = -1;
        const auto watch = onModal<ArchiveWindow>([&](ArchiveWindow *window) {
            auto *table = ProgramFixture::child<QTableWidget>(window, QStringLiteral("archiveTable"));
            // The row is made current explicitly, so this test does not depend on what the archive
            // window chooses when it opens.
            table->setCurrentCell(0, 0);
            ProgramFixture::child<QPushButton>(window, QStringLiteral("eraseButton"))->click();
            listedAfter = table->rowCount();
            window->close();
        });
        serviceItem(QStringLiteral("archiveAction"))->trigger();
        QCOMPARE(listedAfter, 0);
        QCOMPARE(f.boxes.take().size(), 2);
        QCOMPARE(journalValuesOf(f.db, f.keys[0]), 0);
        // The text taken from a PDF breaks where the lines wrap. `simplified()` turns each run of
        // whitespace into one space, so a phrase is found even when it spans two lines.
        const QString text = pdfText(folder.filePath(QStringLiteral("акт.pdf"))).simplified();
        QVERIFY2(text.contains(QStringLiteral("находился в архиве реестра (выпуск, 30.06.2025)")), qPrintable(text));
    }

    // «Уничтожить…»: the reason (without which the dialog goes no further) and who destroys are
    // asked, the act's file chosen in a save dialog that adds ".pdf", the erase confirmed; the
    // student's data then leaves the register and its journal, and the act names the reason and
    // a signature line for each who destroyed it.
    void deletedStudentIsErasedWithItsAct()
    {
        ProgramFixture f(threeStudents());
        DataModule3->TInfSt.moveTo(0);
        DataModule3->TInfSt.deleteRecord();
        // Makes the zero checked after the erase meaningful: there were values to destroy.
        QVERIFY(journalValuesOf(f.db, f.keys[0]) > 0);
        QTemporaryDir folder;
        // Starts as true so that the later check fails if the reason dialog never appeared.
        bool proceedWithoutReason = true;
        const auto dialog = answerErasureDialog(QStringLiteral("истёк срок хранения"),
                                                {QStringLiteral("Иванова А. П., секретарь"), QStringLiteral("Петров С. И., заведующий")},
                                                true, &proceedWithoutReason);
        const auto save = onModal<QFileDialog>([&](QFileDialog *dialog) { chooseFile(dialog, folder.filePath(QStringLiteral("акт"))); });
        f.boxes.answer(QStringLiteral("Уничтожить"));
        f.boxes.answer(QStringLiteral("OK"));
        const ErasureRun run = eraseFirstDeleted();
        QVERIFY(run.eraseEnabled);
        QVERIFY(!proceedWithoutReason);
        QCOMPARE(run.listedAfter, 0);
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].text, QStringLiteral("Уничтожить данные студента «Иванова Анна» (код записи %1) и все её значения в "
                                               "журнале изменений? Это необратимо: вернуть запись будет нельзя.")
                                    .arg(f.keys[0]));
        // With the cancel button as default, a hasty Enter destroys nothing.
        QCOMPARE(boxes[0].defaultButton, QStringLiteral("Отмена"));
        const QString act = folder.filePath(QStringLiteral("акт.pdf"));
        // Just the beginning of the message is compared; the list of places after the first dash
        // is left open. Both arguments go into one `arg` call, so a percent sign in the path is
        // not taken for a placeholder.
        QVERIFY2(boxes[1].text.startsWith(QStringLiteral("Данные студента с кодом %1 уничтожены; акт № 1 записан в «%2».\n\nЗапись ещё хранится:\n— ")
                                              .arg(QString::number(f.keys[0]), act)),
                 qPrintable(boxes[1].text));
        QCOMPARE(journalValuesOf(f.db, f.keys[0]), 0);
        const QString text = pdfText(act).simplified();
        // Each destroyer needs a signature line of their own, which also shows that the two lines
        // typed into the dialog were read as two people.
        for (const QString &expected : {QStringLiteral("Причина уничтожения: истёк срок хранения"),
                                        QStringLiteral("Иванова Анна (код записи %1)").arg(f.keys[0]),
                                        QStringLiteral("Иванова А. П., секретарь ________________ (подпись)"),
                                        QStringLiteral("Петров С. И., заведующий ________________ (подпись)")})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in: ") + text));
    }

    // Stopped at any step, or the act's file refused (a folder at the name chosen, as the tool
    // refuses one), the erase destroys nothing.
    void erasureStoppedDestroysNothing_data()
    {
        QTest::addColumn<QString>("stop");
        // The first three names are the steps in the order the erase takes them. With "folder" all
        // of them are passed and writing the act fails.
        for (const char *stop : {"reason dialog", "save dialog", "confirmation", "folder"})
            QTest::newRow(stop) << QString::fromLatin1(stop);
    }
    void erasureStoppedDestroysNothing()
    {
        QFETCH(QString, stop);
        ProgramFixture f(threeStudents());
        DataModule3->TInfSt.moveTo(0);
        DataModule3->TInfSt.deleteRecord();
        // Taken after the delete, so it includes the delete's own values, and the count after the
        // stopped erase must equal it exactly.
        const int values = journalValuesOf(f.db, f.keys[0]);
        QTemporaryDir folder;
        const QString act = folder.filePath(QStringLiteral("акт.pdf"));
        // The reason dialog is cancelled in its own case and accepted in the other three. No
        // destroyers are named, and the erase still goes on to the next step.
        const auto dialog = answerErasureDialog(QStringLiteral("r"), {}, stop != QLatin1String("reason dialog"));
        const auto save = onModal<QFileDialog>([&](QFileDialog *dialog) {
            if (stop == QLatin1String("save dialog")) {
                dialog->reject();
                return;
            }
            chooseFile(dialog, act);
            // The folder is made after the choice: a file dialog treats an existing folder as a
            // place to enter, not as a name to save under.
            if (stop == QLatin1String("folder"))
                QVERIFY(QDir().mkdir(act));
        });
        // When the erase stops at the reason or save dialog this answer is never asked for, which
        // the count of zero boxes below confirms.
        f.boxes.answer(stop == QLatin1String("confirmation") ? QStringLiteral("Отмена") : QStringLiteral("Уничтожить"));
        QCOMPARE(eraseFirstDeleted().listedAfter, 1);
        QCOMPARE(journalValuesOf(f.db, f.keys[0]), values);
        // `isFile()` is false for a folder too, so the same check serves all four cases.
        QVERIFY(!QFileInfo(act).isFile());
        const auto boxes = f.boxes.take();
        // The confirmation asked, and for the folder the refusal told.
        QCOMPARE(boxes.size(), stop == QLatin1String("folder") ? 2 : stop == QLatin1String("confirmation") ? 1 : 0);
        if (stop == QLatin1String("folder")) {
            // The first box is the confirmation, a warning; the second is the refusal, an error
            // that must also say nothing was destroyed.
            QCOMPARE(boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes[1].icon, QMessageBox::Critical);
            QVERIFY2(boxes[1].text.contains(QStringLiteral("на этом месте папка, а не файл")) &&
                         boxes[1].text.contains(QStringLiteral("ничего не уничтожено")),
                     qPrintable(boxes[1].text));
        }
    }

    // A register this program may only read: no student's data is destroyed from its windows, and
    // the institution is shown, not changed, with why.
    void readOnlyRegisterNeitherErasesNorChangesTheOrganization()
    {
        // Held by pointer because the fixture is created while the other account is in force but
        // has to live on after that block ends.
        std::unique_ptr<ProgramFixture> f;
        {
            AsAnotherAccount reader;
            f = std::make_unique<ProgramFixture>(threeStudents(), [](TestDatabase &db) {
                // The callback prepares the register: it stores the institution and deletes a
                // student so that the window has one to list. `makeReadOnly()` comes last, since
                // both statements before it have to write.
                db.exec(QStringLiteral("INSERT INTO \"Настройки\" VALUES ('НазваниеОрганизации', 'Колледж'), ('АдресОрганизации', 'Москва')"));
                db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"ФамилияСТ\" = 'Иванова'"));
                db.makeReadOnly();
            });
        }
        // Each flag starts opposite to what is expected, so the checks cannot pass without the
        // handler having run.
        bool eraseEnabled = true, undeleteEnabled = false;
        {
            const auto watch = onModal<DeletedWindow>([&](DeletedWindow *window) {
                eraseEnabled = ProgramFixture::child<QPushButton>(window, QStringLiteral("eraseButton"))->isEnabled();
                undeleteEnabled = ProgramFixture::child<QPushButton>(window, QStringLiteral("undeleteButton"))->isEnabled();
                window->close();
            });
            serviceItem(QStringLiteral("deletedStudentsAction"))->trigger();
        }
        QVERIFY(undeleteEnabled);  // a student is chosen
        // Since the other button is enabled a student is chosen, so the erase is refused because
        // of the register and not for want of a choice.
        QVERIFY(!eraseEnabled);
        QStringList shown;
        bool saveEnabled = true, nameReadOnly = false;
        const auto look = onModal<OrganizationWindow>([&](OrganizationWindow *window) {
            shown << ProgramFixture::child<QLineEdit>(window, QStringLiteral("nameEdit"))->text()
                  << ProgramFixture::child<QLabel>(window, QStringLiteral("noteLabel"))->text();
            nameReadOnly = ProgramFixture::child<QLineEdit>(window, QStringLiteral("nameEdit"))->isReadOnly();
            saveEnabled = ProgramFixture::child<QPushButton>(window, QStringLiteral("saveButton"))->isEnabled();
            window->close();
        });
        serviceItem(QStringLiteral("organizationAction"))->trigger();
        QCOMPARE(shown, (QStringList{QStringLiteral("Колледж"), QStringLiteral("Реестр открыт только для чтения: сведения здесь не изменить.")}));
        // The name can be seen but neither edited nor saved.
        QVERIFY(nameReadOnly && !saveEnabled);
        QVERIFY(f->boxes.seen().isEmpty());
    }

    // «Сервис» → «Сведения об организации…» writes the name and the address into the register,
    // where the acts find them, and shows them the next time.
    void organizationIsSetInItsWindow()
    {
        ProgramFixture f(threeStudents());
        {
            // The inner block ends this handler before the window is opened the second time, so
            // `look` alone answers that opening.
            const auto fill = onModal<OrganizationWindow>([&](OrganizationWindow *window) {
                typeInto(ProgramFixture::child<QLineEdit>(window, QStringLiteral("nameEdit")), QStringLiteral("Колледж № 1"));
                typeInto(ProgramFixture::child<QLineEdit>(window, QStringLiteral("addressEdit")), QStringLiteral("г. Москва, ул. Садовая, д. 1"));
                ProgramFixture::child<QPushButton>(window, QStringLiteral("saveButton"))->click();
            });
            f.boxes.answer(QStringLiteral("OK"));
            serviceItem(QStringLiteral("organizationAction"))->trigger();
        }
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Сведения об организации записаны в реестр"));
        {
            // A connection of its own reads what was really written to the register, not what the
            // program holds in memory. The block closes it before the window opens again.
            Connection connection(QStringLiteral("reader"));
            connection.open(f.db.path());
            QCOMPARE(OrganizationSettings::read(connection),
                     (Organization{QStringLiteral("Колледж № 1"), QStringLiteral("г. Москва, ул. Садовая, д. 1")}));
        }
        QStringList shown;
        bool mayChange = false;
        const auto look = onModal<OrganizationWindow>([&](OrganizationWindow *window) {
            shown << ProgramFixture::child<QLineEdit>(window, QStringLiteral("nameEdit"))->text()
                  << ProgramFixture::child<QLineEdit>(window, QStringLiteral("addressEdit"))->text();
            // The counterpart of the read-only test: in a register that may be written, the save
            // button is enabled as soon as the window opens.
            mayChange = ProgramFixture::child<QPushButton>(window, QStringLiteral("saveButton"))->isEnabled();
            window->close();
        });
        serviceItem(QStringLiteral("organizationAction"))->trigger();
        QCOMPARE(shown, (QStringList{QStringLiteral("Колледж № 1"), QStringLiteral("г. Москва, ул. Садовая, д. 1")}));
        QVERIFY(mayChange);
        QVERIFY(f.boxes.seen().isEmpty());
    }

    // The printout: every line once; the headings, the register with the day and the page's number
    // on every page, however long the register's path.
    void printoutPagesHoldEveryLineOnce()
    {
        std::vector<HistoryLine> lines;
        for (int i = 0; i < 90; ++i)
            lines.push_back({{QStringLiteral("24.12.2026 10:%1:00").arg(i % 60, 2, 10, QChar(u'0')), QStringLiteral("clerk1"),
                              QStringLiteral("изменение"), QStringLiteral("Поле %1").arg(i), QStringLiteral("было %1 ").arg(i).repeated(i % 7 ? 1 : 30),
                              QStringLiteral("стало %1").arg(i)}});
        const QPageLayout layout = historyPageLayout();
        // Four repeats make the path far too long for one line, so the line naming the register
        // has to wrap and still leave the rows room on the page.
        const QString folder = QStringLiteral("/srv/Приёмная комиссия/Документы отдела кадров и учёта студентов").repeated(4);
        const HistoryHeading heading{QStringLiteral("Запись 7: Иванова Анна"), folder + QStringLiteral("/БД Анкета.mdb"), QDate(2026, 12, 24)};
        const PreparedReport report = fillHistory(heading, lines, layout);
        QVERIFY(report.pages.size() >= 3);
        // The printable area in units of 1/96 inch, the scale the text boxes are compared in: 7
        // inches would be 672. The half unit allowed below absorbs rounding.
        const QSizeF area = layout.paintRect(QPageLayout::Inch).size() * 96;
        for (int p = 0; p < report.pages.size(); ++p) {
            QStringList texts;
            for (const PreparedText &text : report.pages[p].texts) {
                texts << text.text;
                QVERIFY2(text.box.bottom() <= area.height() + 0.5 && text.box.right() <= area.width() + 0.5, qPrintable(text.text));
            }
            QVERIFY(texts.contains(QStringLiteral("Запись 7: Иванова Анна")));
            QVERIFY(texts.contains(QStringLiteral("Реестр: %1/БД Анкета.mdb. Дата печати: 24.12.2026").arg(folder)));
            QVERIFY(texts.contains(QStringLiteral("Было")) && texts.contains(QStringLiteral("Стало")));
            // The total is on each page, so it can be filled in only when the number of pages is
            // known.
            QVERIFY(texts.contains(QStringLiteral("стр. %1 из %2").arg(p + 1).arg(report.pages.size())));
        }
        const QStringList all = textsOf(report);
        // `count` compares whole strings, so «стало 1» does not match «стало 10». A count of 1
        // rules out a row lost at a page break as well as one printed on both sides of it.
        for (int i = 0; i < 90; ++i)
            QCOMPARE(all.count(QStringLiteral("стало %1").arg(i)), 1);
        // A history without lines still gives one page, not an empty report.
        QVERIFY(fillHistory({QStringLiteral("Пусто"), QStringLiteral("БД.mdb"), QDate(2026, 12, 24)}, {}, layout).pages.size() == 1);
    }
};

// The test class with its Q_OBJECT is defined in this source file and not in a header, so the
// generated .moc has to be included after it.
TEST_MAIN(JournalWindowsTest)
#include "test_journalwindows.moc"
