// The details window on a real database: its layout, following the main window's current record,
// editing its fields, and how it opens, closes and waits for the entry window.
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "ui/DBEdit.h"
#include "ui/DBGrid.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

using namespace MainWindowParts;

namespace {

const QString surname = QStringLiteral("ФамилияСТ");
// The index is the student number used throughout: students() adds them in this order, so number 0
// is the current record when the program opens.
const QStringList surnames{QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Сидорова"),
                           QStringLiteral("Орлов")};
// Runs parallel to surnames. "21" is the whole group of student 1 but only a part of "ПИ-21", so a
// filter that matched parts would stop at student 0 instead.
const QStringList groups{QStringLiteral("ПИ-21"), QStringLiteral("21"), QStringLiteral("ЭК-22"),
                         QStringLiteral("ПИ-21")};
// What the main window shows instead.
const QStringList fieldsNotShown{QStringLiteral("Код"), QStringLiteral("Группа"), QStringLiteral("ТелДомСТ"),
                                 QStringLiteral("ТелМобСТ")};

// A value unique to the student and the field, so that a field bound to the wrong column shows.
QString valueOf(int student, const QString &field)
{
    // Surname and group stay plain, because the tests search and filter by them.
    if (field == surname)
        return surnames[student];
    if (field == u"Группа")
        return groups[student];
    // The field must be one of StudentRecord's names: the loop has no other end. The field with
    // index 5 of student 0 gives "Иванов·5".
    int index = 0;
    while (StudentRecord::fieldName(index) != field)
        ++index;
    return QStringLiteral("%1·%2").arg(surnames[student]).arg(index);
}

// Builds the records in the order of surnames. Fields start at 1: field 0 is the key, which the
// database assigns and the fixture keeps in its keys.
QList<ProgramFixture::Student> students()
{
    QList<ProgramFixture::Student> list;
    for (int s = 0; s < surnames.size(); ++s) {
        ProgramFixture::Student student;
        for (int f = 1; f < int(StudentRecord::fields.size()); ++f)
            student << qMakePair(StudentRecord::fieldName(f), valueOf(s, StudentRecord::fieldName(f)));
        list << student;
    }
    return list;
}

// The box of that name in the details window. The main window uses the same names, such as
// DBEdit1, so tests choose the window by calling details or summary.
DBEdit *details(const QString &name)
{
    return ProgramFixture::child<DBEdit>(Form4, name);
}

DBEdit *summary(const QString &name)
{
    return ProgramFixture::child<DBEdit>(Form1, name);
}

QTabWidget *pages()
{
    return ProgramFixture::child<QTabWidget>(Form4, QStringLiteral("PageControl1"));
}

// Waits until the window system has really made the window active, since focus checks before that
// would see the old window. A failed wait is recorded as a failure but returns only from this
// helper.
void activate(QWidget *window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// "Больше", as the user presses it.
void showDetails()
{
    click(QStringLiteral("Button1"));
    // QApplication::focusWidget() knows only the active window, so tests that look at the focus
    // need this wait.
    QVERIFY(QTest::qWaitForWindowActive(Form4));
}

// The user clicks into the main window's search box: the main window becomes active first.
void clickIntoTheMainWindow()
{
    activate(Form1);
    QTest::mouseClick(ProgramFixture::child<QWidget>(Form1, QStringLiteral("Edit1")), Qt::LeftButton);
}

// Looks the column up by its heading, so the tests do not depend on the column order. An unknown
// heading ends the whole run, as no cell could be returned.
QString gridCell(int row, const QString &title)
{
    QAbstractItemModel *model = ProgramFixture::child<DBGrid>(Form1, QStringLiteral("DBGrid1"))->model();
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal).toString() == title)
            return model->index(row, column).data().toString();
    qFatal("no column %s", qPrintable(title));
}

// The field a caption stands to the left of, or else the one it stands above, as the eye pairs them.
DBEdit *fieldCaptioned(const QLabel *label, bool *above = nullptr)
{
    // Only boxes with the same parent as the caption are looked at, so all rectangles share one
    // coordinate system and can be compared directly.
    const QRect caption = label->geometry();
    DBEdit *beside = nullptr;
    DBEdit *below = nullptr;
    for (DBEdit *field : label->parentWidget()->findChildren<DBEdit *>(Qt::FindDirectChildrenOnly)) {
        const QRect box = field->geometry();
        // Overlap is enough; the edges need not line up. A caption from y 12 to 25 is in the same
        // row as a box from 10 to 30.
        const bool sameRow = box.top() < caption.bottom() && box.bottom() > caption.top();
        const bool sameColumn = box.left() < caption.right() && box.right() > caption.left();
        // Of several boxes to the right the nearest wins: for a caption ending at x 60, a box at
        // 70 is taken before one at 200.
        if (sameRow && box.left() > caption.right() && (!beside || box.left() < beside->x()))
            beside = field;
        if (sameColumn && box.top() > caption.bottom() && (!below || box.top() < below->y()))
            below = field;
    }
    // Also true when no box was found at all, so callers check the returned pointer as well.
    if (above)
        *above = !beside;
    return beside ? beside : below;
}

// Replaces the whole text: with everything selected, the first typed character removes the old
// value.
void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    typeText(edit, text);
}

}  // namespace

// Every test starts the program anew through ProgramFixture, usually with the four students above,
// and then acts on the global windows: Form1 is the main one, Form4 the details, Form2 the entry
// window. Three places are told apart throughout: text typed in a box, the value the table has
// taken from it, and the value stored in the database. Most tests check when a value passes from
// one to the next.
class DetailsWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowIsAnOrdinaryFixedWindow()
    {
        ProgramFixture f(students());
        QCOMPARE(Form4->windowTitle(), QStringLiteral("Дополнительная информация о студенте"));
        QCOMPARE(Form4->windowType(), Qt::Window);
        QVERIFY(!(Form4->windowFlags() & Qt::WindowStaysOnTopHint));
        // Read before the window is first shown, so it is the position the program sets and not
        // one chosen by a window manager.
        QCOMPARE(Form4->pos(), QPoint(712, 129));
        showDetails();
        verifyMaximisesWithAFixedBorder(Form4, QSize(588, 345));
        QVERIFY(!Form4->isModal());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(pages()->geometry(), Form4->rect());
        QCOMPARE(pages()->currentIndex(), 0);
        QStringList titles;
        for (int page = 0; page < pages()->count(); ++page)
            titles << pages()->tabText(page);
        QCOMPARE(titles, (QStringList{QStringLiteral("Сведения о студенте"), QStringLiteral("Сведения о матери"),
                                      QStringLiteral("Сведения об отце"), QStringLiteral("Дополнительно"),
                                      QStringLiteral("Информация об оплате")}));
        // Every tab is visible at once: no scrolling through them.
        QTabBar *tabs = pages()->tabBar();
        // If the last tab ends inside the page control, the ones before it do too, and the tab bar
        // needs no scroll buttons.
        QVERIFY(tabs->tabRect(tabs->count() - 1).right() < pages()->width());
        for (QWidget *widget : Form4->findChildren<QWidget *>())
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));

        // The 40 fields: all but those the main window shows, each once, typing cut to its size.
        const QList<DBEdit *> edits = Form4->findChildren<DBEdit *>();
        // The record has 44 fields and the main window keeps 4 for itself, which leaves 40.
        QCOMPARE(edits.size(), 40);
        QSet<QString> bound;
        for (DBEdit *edit : edits) {
            QCOMPARE(edit->height(), 21);
            QCOMPARE(edit->font().pixelSize(), 11);
            QCOMPARE(edit->dataSourceName(), QStringLiteral("DataModule3.DSInfST"));
            // Typing is limited by the size declared in the table, so the box and the database
            // column cannot drift apart unnoticed.
            QCOMPARE(edit->maxLength(), table().declaredSize(table().fieldIndex(edit->dataField())));
            bound << edit->dataField();
        }
        QSet<QString> expected;
        for (int field = 0; field < int(StudentRecord::fields.size()); ++field)
            if (!fieldsNotShown.contains(StudentRecord::fieldName(field)))
                expected << StudentRecord::fieldName(field);
        // Together with the count of 40 boxes this proves that no field is bound twice: a repeated
        // one would leave the set with 39 names against 40 expected.
        QCOMPARE(bound, expected);
    }

    // Checks the layout by geometry instead of fixed coordinates: every caption must be paired by
    // eye with the box that is its buddy, be wide enough for its text and cover no box.
    void captionsStandClearOfTheirFields()
    {
        ProgramFixture f(students());
        showDetails();
        const QList<QLabel *> labels = Form4->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 40);
        for (QLabel *label : labels) {
            // Names the label in a failure message; the text alone would not do, as "Имя:" occurs
            // on three pages.
            const QString what = label->text() + u' ' + label->objectName();
            bool above = false;
            DBEdit *field = fieldCaptioned(label, &above);
            QVERIFY2(field && label->buddy() == field, qPrintable(what));
            // Only the two addresses on the first page have their captions above them.
            const bool address = field->objectName() == u"DBEdit8" || field->objectName() == u"DBEdit9";
            QVERIFY2(above == address, qPrintable(what));
            QCOMPARE(label->font().pixelSize(), 11);
            // Not clipped: the whole text fits in the caption, the caption and its field in their container.
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), qPrintable(what));
            QWidget *container = label->parentWidget();
            // The contents rectangle of a group box leaves out its frame and title, so a caption
            // touching either fails. Other containers have their whole area free.
            const QRect inside = qobject_cast<QGroupBox *>(container) ? container->contentsRect() : container->rect();
            QVERIFY2(inside.contains(label->geometry()), qPrintable(what));
            QVERIFY2(container->rect().contains(field->geometry()), qPrintable(what));
            // Not covered by any field.
            for (DBEdit *other : container->findChildren<DBEdit *>(Qt::FindDirectChildrenOnly))
                QVERIFY2(!label->geometry().intersects(other->geometry()), qPrintable(what + u' ' + other->objectName()));
        }
    }

    void mothersPageShowsHerNamesUnderTheirCaptions()
    {
        ProgramFixture f(students());
        showDetails();
        // The page has to be in front, because isVisible() is false for widgets on a tab page that
        // is not shown.
        pages()->setCurrentIndex(1);
        const QList<QPair<QString, QString>> captions{{QStringLiteral("Фамилия:"), QStringLiteral("ФамилияМатери")},
                                                      {QStringLiteral("Имя:"), QStringLiteral("ИмяМатери")},
                                                      {QStringLiteral("Отчество:"), QStringLiteral("ОтчествоМатери")}};
        // Takes only captions placed directly on the page; those inside a nested container are not
        // searched.
        const auto labels = ProgramFixture::child(Form4, QStringLiteral("TabSheet2"))->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        for (const auto &[caption, field] : captions) {
            const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel *l) { return l->text() == caption; });
            QVERIFY2(label != labels.end(), qPrintable(caption));
            QVERIFY((*label)->isVisible());
            // Compares what the paired box shows, so a caption standing beside the wrong name
            // fails even if the box itself is bound correctly.
            QCOMPARE(fieldCaptioned(*label)->text(), valueOf(0, field));
        }
    }

    void everyBoxShowsItsFieldBesideItsCaption_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("field");
        // The box number becomes the name of the row, and the test reads that name back to find
        // the box. Pages count from 1 here.
        const auto row = [](int box, int page, const char16_t *caption, const char16_t *field) {
            QTest::addRow("DBEdit%d", box) << page << QString::fromUtf16(caption) << QString::fromUtf16(field);
        };
        row(1, 1, u"Фамилия:", u"ФамилияСТ");
        row(2, 1, u"Имя:", u"ИмяСТ");
        row(3, 1, u"Отчество:", u"ОтчествоСТ");
        row(4, 1, u"Дата рождения:", u"ДатаРождСТ");
        row(5, 1, u"Семейное положение:", u"СемПолСТ");
        row(6, 1, u"Муж/жена:", u"Муж_ЖенаСТ");
        row(7, 1, u"Дети:", u"ДетиСт");
        row(8, 1, u"Адрес по прописке:", u"АдресПоПрописке");
        row(9, 1, u"Адрес в г.Vivovore:", u"АдресВРубц");
        row(10, 1, u"Место проживания до поступления:", u"МестоПроживДоПоступ");
        row(11, 1, u"Проживание в г.Vivovoreе:", u"СКемПрожВРубц");
        row(12, 1, u"Школа:", u"Школа");
        row(13, 1, u"Обучение:", u"Обучение");
        // Box 34 belongs to the first page in spite of its number, and Tab reaches it right after
        // box 13.
        row(34, 1, u"Сведения о заболеваниях:", u"СведОЗаболев");
        row(14, 2, u"Фамилия:", u"ФамилияМатери");
        row(15, 2, u"Имя:", u"ИмяМатери");
        row(16, 2, u"Отчество:", u"ОтчествоМатери");
        row(17, 2, u"Год рождения:", u"ГодРожденияМатери");
        row(18, 2, u"Образование:", u"ОбразованиеМатери");
        row(19, 2, u"Место работы:", u"МестоРаботыМатери");
        row(20, 2, u"Должность:", u"ДолжностьМатери");
        row(21, 2, u"Домашний:", u"ТелДомМатери");
        row(22, 2, u"Мобильный:", u"ТелМобМатери");
        row(23, 2, u"Служебный:", u"ТелСлужМатери");
        row(24, 3, u"Фамилия:", u"ФамилияОтца");
        row(25, 3, u"Имя:", u"ИмяОтца");
        // Listed after the name, as the patronymic belongs there, although focusOrder expects Tab
        // to reach box 33 last on its page.
        row(33, 3, u"Отчество:", u"ОтчествоОтца");
        row(26, 3, u"Год рождения:", u"ГодРожденияОтца");
        row(27, 3, u"Образование:", u"ОбразованиеОтца");
        row(28, 3, u"Место работы:", u"МестоРаботыОтца");
        row(29, 3, u"Должность:", u"ДолжностьОтца");
        row(30, 3, u"Домашний:", u"ТелДомОтца");
        row(31, 3, u"Мобильный:", u"ТелМобОтца");
        row(32, 3, u"Служебный:", u"ТелСлужОтца");
        row(35, 4, u"Общественная работа:", u"ОбществРабота");
        row(36, 4, u"Спортивные секции:", u"СпортСекции");
        row(37, 4, u"Творческие коллективы:", u"ТворКол");
        row(38, 5, u"Стоимость обучения:", u"СтоимостьОбуч");
        row(39, 5, u"Оплачено:", u"Оплачено");
        row(40, 5, u"Долг по оплате:", u"ДолгПоОпл");
    }
    // Checks one box in three ways: the page it is on, the field it shows, and the caption the eye
    // would pair with it.
    void everyBoxShowsItsFieldBesideItsCaption()
    {
        QFETCH(int, page);
        QFETCH(QString, caption);
        QFETCH(QString, field);
        ProgramFixture f(students());
        showDetails();
        DBEdit *box = details(QString::fromLatin1(QTest::currentDataTag()));
        // The rows count pages from 1 and the tab widget from 0.
        QVERIFY(pages()->widget(page - 1)->isAncestorOf(box));
        // Every field of the record holds a value of its own, so a box bound to another field shows it.
        QCOMPARE(box->text(), valueOf(0, field));
        // Collects every caption paired with the box, so both a missing caption and a second one
        // claiming the same box fail the comparison.
        QStringList captions;
        for (QLabel *label : box->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (fieldCaptioned(label) == box)
                captions << label->text();
        QCOMPARE(captions, QStringList{caption});
    }

    void focusOrder()
    {
        ProgramFixture f(students());
        showDetails();
        QCOMPARE(QApplication::focusWidget(), pages()->tabBar());  // on first opening, the page tabs
        QStringList order;
        // The focus chain is a ring that also holds widgets on hidden pages, so one walk from the
        // tab bar back to itself meets the boxes of all five pages.
        for (QWidget *w = pages()->tabBar()->nextInFocusChain(); w != pages()->tabBar(); w = w->nextInFocusChain())
            if (qobject_cast<DBEdit *>(w))
                order << w->objectName().mid(6);
        QCOMPARE(order.join(u' '), QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12 13 34 "
                                                  "14 15 16 17 18 19 20 21 22 23 "
                                                  "24 25 26 27 28 29 30 31 32 33 "
                                                  "35 36 37 38 39 40"));
        // Tab stays on the page shown.
        details(QStringLiteral("DBEdit13"))->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Box 34 is the last on the first page. The next Tab must go to the tab bar and not to box
        // 14, which follows in the chain but is on a hidden page.
        QCOMPARE(QApplication::focusWidget(), details(QStringLiteral("DBEdit34")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pages()->tabBar());
    }

    // The student number is the one whose values must be shown afterwards, starting from student
    // 0. After a delete that is 1, the record that moves up into the place of the first.
    void followsTheCurrentRecord_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("student");
        QTest::newRow(">>") << QStringLiteral("next") << 1;
        QTest::newRow(">") << QStringLiteral("last") << 3;
        QTest::newRow("search") << QStringLiteral("search") << 2;
        QTest::newRow("filter") << QStringLiteral("filter") << 1;
        QTest::newRow("delete") << QStringLiteral("delete") << 1;
        QTest::newRow("new record posted") << QStringLiteral("post") << 3;
    }
    void followsTheCurrentRecord()
    {
        QFETCH(QString, operation);
        QFETCH(int, student);
        ProgramFixture f(students());
        showDetails();
        // A page other than the first is chosen, so that a jump back to the first would show in
        // the last check.
        pages()->setCurrentIndex(2);
        if (operation == QLatin1String("next")) {
            click(QStringLiteral("Button6"));
        } else if (operation == QLatin1String("last")) {
            click(QStringLiteral("Button8"));
        } else if (operation == QLatin1String("search")) {
            ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("Edit1"))->setText(surnames[2]);
            click(QStringLiteral("Button2"));
        } else if (operation == QLatin1String("filter")) {
            ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("Edit2"))->setText(QStringLiteral("21"));
            click(QStringLiteral("Button3"));
        } else if (operation == QLatin1String("delete")) {
            // The answer must be ready before the click, because the question appears while the
            // click is still being handled.
            f.boxes.answer(QStringLiteral("OK"));
            click(QStringLiteral("Button5"));
            QCOMPARE(f.db.rowCount(), 3);
        } else {
            // What the entry window's save does.
            table().insert();
            // The new record repeats the values of student 3, so the same valueOf comparison
            // serves for it. The table was on student 0, so boxes that did not follow would show
            // other values.
            const ProgramFixture::Student added = students()[student];
            for (const auto &[field, value] : added)
                table().setFieldValue(field, value);
            table().post();
        }
        QVERIFY(Form4->isVisible());
        // Includes the boxes on hidden pages: they must follow at once and not only when their
        // page is opened.
        for (DBEdit *edit : Form4->findChildren<DBEdit *>())
            QCOMPARE(edit->text(), valueOf(student, edit->dataField()));
        QCOMPARE(pages()->currentIndex(), 2);
    }

    // Follows one change through its stages: typed in the box, taken by the table when Tab leaves
    // the box, and stored only when the table moves to another record.
    void editIsTakenOnLeavingTheFieldWithinTheWindow()
    {
        ProgramFixture f(students());
        showDetails();
        DBEdit *name = details(QStringLiteral("DBEdit1"));
        retype(name, QStringLiteral("Иванова"));
        // The first typed character already puts the table into editing, before it has taken any
        // text.
        QCOMPARE(table().state(), DataSetState::Edit);
        // Clicking into the main window does not take the text.
        clickIntoTheMainWindow();
        // Losing the focus to another window is not leaving the field: the table and the main
        // window still have the old surname while the box keeps the typed one.
        QCOMPARE(table().fieldAsText(surname), QStringLiteral("Иванов"));
        QCOMPARE(summary(QStringLiteral("DBEdit1"))->text(), QStringLiteral("Иванов"));
        QCOMPARE(name->text(), QStringLiteral("Иванова"));
        // Back in the details window, the focus is where it was; leaving the field takes the text.
        activate(Form4);
        QCOMPARE(QApplication::focusWidget(), name);
        QTest::keyClick(name, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), details(QStringLiteral("DBEdit2")));
        QCOMPARE(table().fieldAsText(surname), QStringLiteral("Иванова"));
        QCOMPARE(summary(QStringLiteral("DBEdit1"))->text(), QStringLiteral("Иванова"));
        QCOMPARE(gridCell(0, QStringLiteral("Фамилия")), QStringLiteral("Иванова"));
        // Taken is not yet written: the other boxes and the list show "Иванова", but the database
        // keeps "Иванов" until the next click moves on.
        QCOMPARE(f.db.stored(f.keys[0], surname), QStringLiteral("Иванов"));
        click(QStringLiteral("Button6"));
        QCOMPARE(f.db.stored(f.keys[0], surname), QStringLiteral("Иванова"));
        QCOMPARE(name->text(), surnames[1]);
    }

    // The buttons that write the current record, each of which has to collect text from a box the
    // user has not left.
    void changeStillBeingTypedIsWrittenByTheNextWrite_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow(">>") << QStringLiteral("Button6");
        QTest::newRow("search") << QStringLiteral("Button2");
        QTest::newRow("filter") << QStringLiteral("Button3");
        QTest::newRow("save") << QStringLiteral("Button11");
    }
    void changeStillBeingTypedIsWrittenByTheNextWrite()
    {
        QFETCH(QString, button);
        ProgramFixture f(students());
        // Search and filter texts are filled in before the typing starts, so every button finds
        // what it needs and no message box appears.
        ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("Edit1"))->setText(surnames[1]);
        ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("Edit2"))->setText(QStringLiteral("'ПИ-21'"));
        showDetails();
        pages()->setCurrentIndex(1);
        details(QStringLiteral("DBEdit15"))->setFocus(Qt::MouseFocusReason);
        // End drops the selection and puts the cursor last, so "на" is added to the old name
        // instead of replacing it.
        QTest::keyClick(details(QStringLiteral("DBEdit15")), Qt::Key_End);
        typeText(details(QStringLiteral("DBEdit15")), QStringLiteral("на"));
        activate(Form1);
        click(button);
        QVERIFY(f.boxes.seen().isEmpty());
        // Read from the database by key, since after the button the current record may be a
        // different student.
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("ИмяМатери")), valueOf(0, QStringLiteral("ИмяМатери")) + QStringLiteral("на"));
        QVERIFY(!details(QStringLiteral("DBEdit15"))->holdsTypedText());
    }

    void theBoxLeftLastIsWhatTheListShowsAndWhatIsWritten_data()
    {
        QTest::addColumn<bool>("summaryLeftLast");
        QTest::newRow("details typed, summary left") << true;
        QTest::newRow("summary typed, details left") << false;
    }
    // Both windows have a box for the same field. Text typed in one and not left must give way
    // when the other is left, whichever window comes first.
    void theBoxLeftLastIsWhatTheListShowsAndWhatIsWritten()
    {
        QFETCH(bool, summaryLeftLast);
        ProgramFixture f(students());
        const QString name = QStringLiteral("ИмяСТ");
        const QString stored = valueOf(0, name);
        DBEdit *inDetails = details(QStringLiteral("DBEdit2"));
        DBEdit *inSummary = summary(QStringLiteral("DBEdit2"));
        showDetails();
        // One box is typed into and not left; then the other is typed into and left within its window.
        auto typeAtTheEnd = [](QWidget *window, DBEdit *box, const QString &text) {
            activate(window);
            box->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(box, Qt::Key_End);
            typeText(box, text);
        };
        DBEdit *left = summaryLeftLast ? inSummary : inDetails;
        DBEdit *notLeft = summaryLeftLast ? inDetails : inSummary;
        // This text stays untaken, because activating the other window does not count as leaving
        // the box.
        typeAtTheEnd(notLeft->window(), notLeft, QStringLiteral("-Д"));
        typeAtTheEnd(left->window(), left, QStringLiteral("-М"));
        QTest::keyClick(left, Qt::Key_Tab);
        // The second box starts from the stored value, so the result ends in "-М" and not in
        // "-Д-М".
        const QString taken = stored + QStringLiteral("-М");
        QCOMPARE(gridCell(0, QStringLiteral("Имя")), taken);
        QCOMPARE(notLeft->text(), taken);
        // The losing box must forget its text as well as show the new value; otherwise the next
        // write would collect "-Д" from it.
        QVERIFY(!notLeft->holdsTypedText());
        // In the second row the details window is still active here, and the button belongs to the
        // main window.
        activate(Form1);
        click(QStringLiteral("Button6"));
        QVERIFY(f.boxes.seen().isEmpty());
        QCOMPARE(f.db.stored(f.keys[0], name), taken);
    }

    void boxesShowTheStartOfALongValue()
    {
        // Imported values, longer than any box is wide.
        ProgramFixture::Student imported;
        for (int field = 1; field < int(StudentRecord::fields.size()); ++field)
            imported << qMakePair(StudentRecord::fieldName(field),
                                  QStringLiteral("Ростовская обл., г. Шахты, ул. Октябрьская, д. 120, кв. 67 · %1").arg(field));
        // The second record gives the test somewhere to go, so that the long values are loaded
        // again on the way back.
        ProgramFixture f({imported, students()[0]});
        showDetails();
        const QList<DBEdit *> boxes = Form1->findChildren<DBEdit *>() + Form4->findChildren<DBEdit *>();
        // 40 boxes in the details window and 10 in the main one.
        QCOMPARE(boxes.size(), 50);
        auto everyBoxShowsItsStart = [&](const char *when) {
            for (DBEdit *box : boxes)
                QVERIFY2(showsItsStart(box), qPrintable(box->objectName() + u' ' + box->window()->objectName() + u' ' + QLatin1String(when)));
        };
        everyBoxShowsItsStart("opened");
        click(QStringLiteral("Button6"));
        click(QStringLiteral("Button7"));
        everyBoxShowsItsStart("moved back to");
        // Typed at the end and left, with and without a change.
        for (bool typed : {true, false}) {
            DBEdit *address = details(QStringLiteral("DBEdit8"));
            activate(Form4);
            address->setFocus(Qt::TabFocusReason);
            // Scrolls the box to the end of its text; leaving it must bring the start back into
            // view even when nothing was typed.
            QTest::keyClick(address, Qt::Key_End);
            if (typed)
                typeText(address, QStringLiteral("а"));
            QTest::keyClick(address, Qt::Key_Tab);
            QVERIFY2(showsItsStart(address), typed ? "typed and left" : "left");
        }
    }

    // Takes one value, types more, then presses Escape. The box must return to the value the table
    // took last, not to the one in the database.
    void escapePutsBackTheValueTakenLast()
    {
        ProgramFixture f(students());
        showDetails();
        pages()->setCurrentIndex(3);
        DBEdit *clubs = details(QStringLiteral("DBEdit36"));
        retype(clubs, QStringLiteral("шахматы"));
        QTest::keyClick(clubs, Qt::Key_Tab);
        // Adds to the value already taken; this addition is still only in the box when Escape is
        // pressed.
        typeInto(clubs, QStringLiteral(", плавание"));
        QTest::keyClick(clubs, Qt::Key_Escape);
        QCOMPARE(clubs->text(), QStringLiteral("шахматы"));
        QCOMPARE(clubs->selectedText(), QStringLiteral("шахматы"));
        // Escape undoes the box alone. The record is still being edited, so the value taken
        // earlier is written by the click below.
        QCOMPARE(table().state(), DataSetState::Edit);
        QVERIFY(Form4->isVisible());  // Escape does not close the window
        click(QStringLiteral("Button6"));
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("СпортСекции")), QStringLiteral("шахматы"));
    }

    void emptyViewShowsEmptyFieldsAndTypingStartsARecord_data()
    {
        QTest::addColumn<bool>("filtered");
        QTest::newRow("empty table") << false;
        QTest::newRow("empty filtered view") << true;
    }
    // With no record to show, typing into any box must begin a new one and keep the very text that
    // began it.
    void emptyViewShowsEmptyFieldsAndTypingStartsARecord()
    {
        QFETCH(bool, filtered);
        ProgramFixture f(filtered ? students() : QList<ProgramFixture::Student>{});
        // No student has this group, so the view is empty although the table holds four records.
        if (filtered)
            table().setFilter(QStringLiteral("Группа='нет такой'"));
        showDetails();
        for (DBEdit *edit : Form4->findChildren<DBEdit *>())
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
        pages()->setCurrentIndex(4);
        typeInto(details(QStringLiteral("DBEdit40")), QStringLiteral("1200"));
        QCOMPARE(table().state(), DataSetState::Insert);
        QCOMPARE(details(QStringLiteral("DBEdit40"))->text(), QStringLiteral("1200"));
        activate(Form1);
        click(QStringLiteral("Button6"));
        // One record more than before: 4 + 1 with the filter, 0 + 1 without.
        QCOMPARE(f.db.rowCount(), filtered ? 5 : 1);
        // The new record has no group and does not fit the filter, yet it is still the current one
        // after being written.
        QCOMPARE(table().fieldAsText(QStringLiteral("ДолгПоОпл")), QStringLiteral("1200"));
    }

    void textTypedOnAnEmptyViewSurvivesLeavingTheList()
    {
        ProgramFixture f;
        showDetails();
        activate(Form1);
        // Gives the list the focus inside the main window, so that it gets it back on activation
        // and the later click makes it lose it.
        ProgramFixture::child<DBGrid>(Form1, QStringLiteral("DBGrid1"))->setFocus(Qt::MouseFocusReason);
        activate(Form4);
        DBEdit *name = details(QStringLiteral("DBEdit1"));
        typeInto(name, QStringLiteral("Новиков"));
        QCOMPARE(table().state(), DataSetState::Insert);
        // Back in the main window the list has the focus again, and the user leaves it.
        clickIntoTheMainWindow();
        // Lets events and timers already waiting run, so a cancel put off until later would have
        // happened before the state is checked.
        QTest::qWait(20);
        QCOMPARE(table().state(), DataSetState::Insert);
        QCOMPARE(name->text(), QStringLiteral("Новиков"));
        click(QStringLiteral("Button6"));
        QCOMPARE(f.db.rowCount(), 1);
        QCOMPARE(table().fieldAsText(surname), QStringLiteral("Новиков"));
    }

    void closeBoxHidesAndTheWindowComesBackAsLeft()
    {
        ProgramFixture f(students());
        showDetails();
        // Page and box are both changed from their first state, so that coming back to them cannot
        // be mistaken for a fresh opening.
        pages()->setCurrentIndex(2);
        details(QStringLiteral("DBEdit27"))->setFocus(Qt::MouseFocusReason);
        QVERIFY(Form4->close());
        QVERIFY(!Form4->isVisible());
        QVERIFY(Form1->isVisible());
        click(QStringLiteral("Button6"));  // still follows while hidden
        showDetails();
        QCOMPARE(pages()->currentIndex(), 2);
        QCOMPARE(QApplication::focusWidget(), details(QStringLiteral("DBEdit27")));
        // The next record was chosen while the window was hidden, so the box must show student 1
        // and not the student seen when it was closed.
        QCOMPARE(details(QStringLiteral("DBEdit27"))->text(), valueOf(1, QStringLiteral("ОбразованиеОтца")));
        // Shown already and behind the main window: "Больше" brings it to the front.
        activate(Form1);
        showDetails();
        QVERIFY(Form4->isActiveWindow());
    }

    // Sends the same click twice: while the entry window is open it must do nothing, and once that
    // is closed it must change the page.
    void takesNoInputWhileTheEntryWindowIsOpen()
    {
        ProgramFixture f(students());
        showDetails();
        QTabBar *tabs = pages()->tabBar();
        // The click goes to the window and not to a widget, so the middle of the second tab is
        // converted to window coordinates.
        const QPoint secondTab = tabs->mapTo(Form4, tabs->tabRect(1).center());
        DBEdit *name = details(QStringLiteral("DBEdit1"));
        name->setFocus(Qt::MouseFocusReason);
        bool checked = false;
        // Queued before the menu action, which does not return until the entry window closes; the
        // function runs inside that window's event loop.
        QTimer::singleShot(0, [&] {
            QVERIFY(QTest::qWaitForWindowExposed(Form2));
            // Sent through the window handle, input passes Qt's check for modal windows. Sent
            // straight to the widget it would skip that check and arrive anyway.
            QTest::mouseClick(Form4->windowHandle(), Qt::LeftButton, {}, secondTab);
            QTest::keyClick(Form4->windowHandle(), Qt::Key_X);
            QCOMPARE(pages()->currentIndex(), 0);
            QCOMPARE(name->text(), surnames[0]);
            // Set only after the checks have passed, so the test cannot succeed if they were cut
            // short or did not run.
            checked = true;
            // Closes the entry window, which lets the menu action below return.
            Form2->reject();
        });
        ProgramFixture::child<QMenuBar>(Form1, QStringLiteral("MainMenu1"))->actions().first()->trigger();
        QVERIFY(checked);
        // Once it is closed, the same input reaches the window.
        activate(Form4);
        // Shows that the click was aimed correctly; without this, a miss would look the same as
        // blocked input.
        QTest::mouseClick(Form4->windowHandle(), Qt::LeftButton, {}, secondTab);
        QCOMPARE(pages()->currentIndex(), 1);
    }
};

TEST_MAIN(DetailsWindowTest)
#include "test_details.moc"
