// The find window of «Сервис» → «Найти…» on a real database: a text in any field of the list as
// shown, which field holds it, going round the list, nothing found, the typed change written first.
#include "records/Unit3.h"
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "ui/DBGrid.h"
#include "ui/FindWindow.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace MainWindowParts;

namespace {

const QString surname = QStringLiteral("ФамилияСТ");

// Four students, each with one field that the others lack.
QList<ProgramFixture::Student> fourStudents()
{
    // The tests rely on these values. Иванов and Сидорова share the group ПИ-21, so a filter on it
    // hides Петров and Орлов. The text "22-33" is in two phones, at the end of Иванов's and at the
    // start of Орлов's, and «атлетика» is in Сидорова's record only.
    return {{{surname, QStringLiteral("Иванов")}, {QStringLiteral("Группа"), QStringLiteral("ПИ-21")},
             {QStringLiteral("ТелМобМатери"), QStringLiteral("8-900-111-22-33")}},
            {{surname, QStringLiteral("Петров")}, {QStringLiteral("Группа"), QStringLiteral("ЭК-22")},
             {QStringLiteral("МестоРаботыОтца"), QStringLiteral("Учёный совет")}},
            {{surname, QStringLiteral("Сидорова")}, {QStringLiteral("Группа"), QStringLiteral("ПИ-21")},
             {QStringLiteral("СпортСекции"), QStringLiteral("ЛЁГКАЯ атлетика")}},
            {{surname, QStringLiteral("Орлов")}, {QStringLiteral("Группа"), QStringLiteral("ЭК-22")},
             {QStringLiteral("ТелДомСТ"), QStringLiteral("22-33-44")}}};
}

// Opens the find window through the main window's menu item and types the text into it.
FindWindow *openFindWindow(const QString &text)
{
    // The tests call this again with the window already open and go on using the pointer from the
    // first call, so the menu item must bring back the same window.
    ProgramFixture::child<QAction>(Form1, QStringLiteral("findAction"))->trigger();
    auto *window = Form1->findChild<FindWindow *>();
    // The helper returns a value, so QVERIFY, meant for void test functions, does not fit here.
    // Stopping at once also keeps the callers from using a null pointer.
    if (!window || !window->isVisible())
        qFatal("find window not shown");
    auto *edit = ProgramFixture::child<QLineEdit>(window, QStringLiteral("textEdit"));
    // A window used before may still hold the last text, and typing would add to it.
    edit->clear();
    typeText(edit, text);
    return window;
}

void click(FindWindow *window, const QString &button)
{
    // A real mouse click does nothing on a disabled button, so a search also shows that typing the
    // text has enabled the buttons.
    QTest::mouseClick(ProgramFixture::child<QPushButton>(window, button), Qt::LeftButton);
}

QString result(FindWindow *window)
{
    return ProgramFixture::child<QLabel>(window, QStringLiteral("resultLabel"))->text();
}

}  // namespace

// Each test builds its own ProgramFixture with a fresh set of students, so the current record, the
// filter and the open window of one test do not reach the next.
class FindTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theMenuItemAndItsKey()
    {
        ProgramFixture f(fourStudents());
        auto *find = ProgramFixture::child<QAction>(Form1, QStringLiteral("findAction"));
        QCOMPARE(find->text(), QStringLiteral("&Найти…"));
        QCOMPARE(find->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
        auto *service = ProgramFixture::child<QMenu>(Form1, QStringLiteral("serviceMenu"));
        QVERIFY(service->actions().contains(find));
        // Checked before the key is pressed; otherwise the window found afterwards could have been
        // there from the start.
        QVERIFY(!Form1->findChild<FindWindow *>());
        // The key goes to whichever widget has the focus. With the grid focused, the test shows
        // that the shortcut works from the list and is not swallowed by it.
        ProgramFixture::child<QWidget>(Form1, QStringLiteral("DBGrid1"))->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        auto *window = Form1->findChild<FindWindow *>();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Поиск"));
        // Nothing typed, nothing to find.
        QVERIFY(!ProgramFixture::child<QPushButton>(window, QStringLiteral("findNextButton"))->isEnabled());
        QVERIFY(!ProgramFixture::child<QPushButton>(window, QStringLiteral("findPreviousButton"))->isEnabled());
        // The buddy is the widget that gets the focus when the label's mnemonic is pressed.
        QCOMPARE(ProgramFixture::child<QLabel>(window, QStringLiteral("textLabel"))->buddy(),
                 ProgramFixture::child<QLineEdit>(window, QStringLiteral("textEdit")));
    }

    void findsTheTextInAnyField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");
        // The expected field is the caption shown to the user, with the group of fields before a
        // colon where there is one, and not the column name used in fourStudents().
        QTest::addColumn<QString>("field");
        QTest::newRow("a mother's phone") << QStringLiteral("900-111") << QStringLiteral("Иванов")
                                         << QStringLiteral("Сведения о матери: Мобильный");
        QTest::newRow("е typed for ё") << QStringLiteral("ученый") << QStringLiteral("Петров")
                                       << QStringLiteral("Сведения об отце: Место работы");
        // The text differs from the stored «ЛЁГКАЯ атлетика» both in case and in one letter, Ё
        // typed where the record has е.
        QTest::newRow("ё typed for е, other case") << QStringLiteral("лЁгкая АТЛЁТИКА") << QStringLiteral("Сидорова")
                                                   << QStringLiteral("Спортивные секции");
        // Иванов's phone ends in "22-33", so "33-44" leaves Орлов's as the only match.
        QTest::newRow("the student's own field") << QStringLiteral("33-44") << QStringLiteral("Орлов")
                                                 << QStringLiteral("Домашний телефон");
    }

    void findsTheTextInAnyField()
    {
        QFETCH(QString, text);
        QFETCH(QString, found);
        QFETCH(QString, field);
        // The first student, current at the start, holds none of the texts.
        ProgramFixture f(QList<ProgramFixture::Student>{{{surname, QStringLiteral("Андреева")}}} + fourStudents());
        FindWindow *window = openFindWindow(text);
        click(window, QStringLiteral("findNextButton"));
        // A successful search reports in the window's label, so no message box may have appeared.
        QCOMPARE(f.boxes.take().size(), 0);
        QCOMPARE(current(), found);
        QCOMPARE(result(window), QStringLiteral("Найдено в поле «%1»").arg(field));
        auto *grid = ProgramFixture::child<DBGrid>(Form1, QStringLiteral("DBGrid1"));
        // The grid's selected row must follow the table to the record found. The two numbers are
        // compared directly, so both count from the same start.
        QCOMPARE(grid->currentIndex().row(), table().recNo());
    }

    void goesOnFromTheCurrentRecordAndRoundTheList()
    {
        ProgramFixture f(fourStudents());
        // "22-33" is in Иванов's mother's phone and in Орлов's home phone; the search starts after
        // the current record, Иванов, who is found last.
        FindWindow *window = openFindWindow(QStringLiteral("22-33"));
        // Петров and Сидорова are passed over, and Орлов, the last in the list, is reached without
        // going round, so the result has one line.
        click(window, QStringLiteral("findNextButton"));
        QCOMPARE(current(), QStringLiteral("Орлов"));
        QCOMPARE(result(window), QStringLiteral("Найдено в поле «Домашний телефон»"));
        // From the last record the search has to start again at the top, which adds the second
        // line to the result.
        click(window, QStringLiteral("findNextButton"));
        QCOMPARE(current(), QStringLiteral("Иванов"));
        QCOMPARE(result(window), QStringLiteral("Найдено в поле «Сведения о матери: Мобильный»\n"
                                                "Поиск дошёл до конца списка и продолжен с начала"));
        // Backwards from the first record the search goes round the other way, and the second line
        // names the beginning of the list instead of its end.
        click(window, QStringLiteral("findPreviousButton"));
        QCOMPARE(current(), QStringLiteral("Орлов"));
        QCOMPARE(result(window), QStringLiteral("Найдено в поле «Домашний телефон»\n"
                                                "Поиск дошёл до начала списка и продолжен с конца"));
        // From Орлов back to Иванов no end of the list is crossed, so the second line must be gone
        // again.
        click(window, QStringLiteral("findPreviousButton"));
        QCOMPARE(current(), QStringLiteral("Иванов"));
        QCOMPARE(result(window), QStringLiteral("Найдено в поле «Сведения о матери: Мобильный»"));
        // The only record that holds it is found again, round the whole list.
        openFindWindow(QStringLiteral("атлетика"));
        click(window, QStringLiteral("findNextButton"));
        QCOMPARE(current(), QStringLiteral("Сидорова"));
        // The search leaves Сидорова, goes through the other three and comes back to her, so the
        // current record is tried last and is not left out.
        click(window, QStringLiteral("findNextButton"));
        QCOMPARE(current(), QStringLiteral("Сидорова"));
        QVERIFY(result(window).endsWith(QStringLiteral("продолжен с начала")));
        QCOMPARE(f.boxes.take().size(), 0);
    }

    void nothingFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("in no field") << QStringLiteral("Москва");
        QTest::newRow("only in a student the list does not show") << QStringLiteral("ученый");
        // The test puts the student's key in place of %1, as it is known only once the database
        // exists.
        QTest::newRow("only in the key, which no window shows") << QStringLiteral("%1");
        // Fields without a value lie between them.
        QTest::newRow("the end of one field and the start of another") << QStringLiteral("доровапи-2");
    }

    void nothingFound()
    {
        QFETCH(QString, text);
        // Keys that no other field holds.
        constexpr int keyOffset = 90000;
        // The keys are raised before the search, because a small one such as 2 would also be found
        // in a group or a phone, and the row would prove nothing.
        ProgramFixture f(fourStudents(), [&](TestDatabase &db) {
            // Keys change only where the register has no guard of them, as one of an earlier version.
            db.exec(QStringLiteral("DROP TRIGGER \"Журнал_код\""));
            db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"Код\" = \"Код\" + %1").arg(keyOffset));
        });
        // Leaves Иванов and Сидорова in the list. Moving on to the second makes the current record
        // differ from the first, so a failed search that jumped to the top would be noticed.
        table().setFilter(QStringLiteral("Группа='ПИ-21'"));
        table().next();
        QCOMPARE(current(), QStringLiteral("Сидорова"));
        // f.keys holds the keys from before the update, so the offset is added here as well. Index
        // 2 is Сидорова, a student the filter does show.
        const QString typed = text.contains(u'%') ? text.arg(f.keys[2] + keyOffset) : text;
        FindWindow *window = openFindWindow(QStringLiteral("найдено"));
        click(window, QStringLiteral("findNextButton"));  // a result to be cleared
        f.boxes.take();
        openFindWindow(typed);
        click(window, QStringLiteral("findNextButton"));
        const QList<ModalBoxes::Box> boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Запись не найдена"));
        // A search that finds nothing must leave the user on the record where it began.
        QCOMPARE(current(), QStringLiteral("Сидорова"));
        QCOMPARE(result(window), QString());
    }

    void theTypedChangeIsWrittenFirst()
    {
        ProgramFixture f(fourStudents());
        auto *surnameBox = ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("DBEdit1"));
        surnameBox->setFocus();
        // Moves the cursor to the end and drops any selection, so that the typing adds to «Иванов»
        // and does not replace it.
        surnameBox->end(false);
        typeText(surnameBox, QStringLiteral("-Новый"));
        FindWindow *window = openFindWindow(QStringLiteral("атлетика"));
        click(window, QStringLiteral("findNextButton"));
        QCOMPARE(current(), QStringLiteral("Сидорова"));
        // Read from the database, not from the form: the search has moved to another student, and
        // the change must have been stored before that under the first one's key.
        QCOMPARE(f.db.stored(f.keys[0], surname), QStringLiteral("Иванов-Новый"));
        // What was typed is found too.
        openFindWindow(QStringLiteral("нов-нов"));
        // «нов-нов» spans the old end of the surname and the typed part, so it matches only the
        // new value. The search starts after Сидорова, passes Орлов and goes round to the first
        // record.
        click(window, QStringLiteral("findNextButton"));
        QCOMPARE(current(), QStringLiteral("Иванов-Новый"));
    }
};

TEST_MAIN(FindTest)
#include "test_find.moc"
