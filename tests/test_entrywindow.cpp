// The entry window opened by "Создать" on a real database: saving, failed saves, what it keeps
// between openings, its keys and its layout.
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "ui/DBGrid.h"
#include "ui/Messages.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <functional>

using namespace MainWindowParts;

namespace {

// Drives the entry window with mouse and key events over a temporary register and checks the
// outcome in the message boxes, the stored rows and the main window's list. Opening the window
// blocks the caller, so a test hands its steps to inEntryWindow, which queues them, opens the
// window and closes it afterwards. The helpers reach the windows through the globals Form1 and
// Form2, so a test builds its ProgramFixture before calling them. Boxes gather in the fixture
// until taken, and a test takes them after a save so that they do not count towards the next
// check.
const QString surname = QStringLiteral("ФамилияСТ");

// A register with a current record and one beside it. The first student has a patronymic because
// the failed-save test changes it and then looks for the old or the new one.
QList<ProgramFixture::Student> twoStudents()
{
    return {{{surname, QStringLiteral("Иванов")}, {QStringLiteral("ОтчествоСТ"), QStringLiteral("Петрович")}},
            {{surname, QStringLiteral("Петрова")}}};
}

QTabWidget *pages()
{
    return ProgramFixture::child<QTabWidget>(Form2, QStringLiteral("PageControl1"));
}

QLineEdit *input(const QString &name)
{
    return ProgramFixture::child<QLineEdit>(Form2, name);
}

// The search goes down the whole object tree, so inputs on pages behind the current one are found
// as well.
QList<QLineEdit *> allInputs()
{
    return Form2->findChildren<QLineEdit *>();
}

// Shows the input's page and types into it, as the user would.
void typeIntoInput(const QString &name, const QString &text)
{
    QLineEdit *edit = input(name);
    // The page to show is the one whose widget tree holds the input. An input on a page behind is
    // hidden and could not take the focus for typing.
    for (int page = 0; page < pages()->count(); ++page)
        if (pages()->widget(page)->isAncestorOf(edit))
            pages()->setCurrentIndex(page);
    typeInto(edit, text);
}

// The click is handled before this returns, message boxes included, so a test can take the boxes
// straight afterwards.
void clickSave()
{
    QTest::mouseClick(ProgramFixture::child<QPushButton>(Form2, QStringLiteral("Button1")), Qt::LeftButton);
}

// Opens the entry window as "Создать" does, runs `steps` while it is open, and closes it.
// Returns false when a check inside `steps` failed.
bool inEntryWindow(const std::function<void()> &steps)
{
    // Queued before the window opens, because trigger() below returns only once the window has
    // closed: the timer fires inside the window's own event loop. That is also why steps can be
    // captured by reference, as this call is still waiting while it runs.
    QTimer::singleShot(0, Form2, [&] {
        if (QTest::qWaitForWindowExposed(Form2))
            steps();
        else
            QTest::qFail("entry window not shown", __FILE__, __LINE__);
        // A failed check inside steps returns from that lambda alone, so control still comes here
        // and the window closes. Without this line the event loop would go on and trigger() would
        // not return. Steps may also have closed the window themselves.
        Form2->close();
    });
    ProgramFixture::child<QAction>(Form1, QStringLiteral("N1"))->trigger();
    // Failures inside steps cannot stop the outer test, so the result is read from Qt Test's own
    // record. Callers wrap the call in QVERIFY to stop there.
    return !QTest::currentTestFailed();
}

// The information message confirming a save.
void verifySavedMessage(const QList<ModalBoxes::Box> &boxes)
{
    // The size comes first because a failed QCOMPARE returns, which keeps the lines below from
    // indexing an empty list.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Данные записаны!"));
    QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes[0].caption, applicationTitle());
}

// Lets SQLite itself refuse the statement, through a trigger that aborts it with a known message.
// The event is put into the SQL as it stands, so it has to be a word such as INSERT or UPDATE. The
// refusal lasts until the trigger is dropped by its name, "refuse".
void createRefusal(TestDatabase &db, const QString &event)
{
    db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON \"ИформацияОСтуденте\" "
                           "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END")
                .arg(event));
}

}  // namespace

// Tests build a ProgramFixture of their own, so the text and page the window keeps between
// openings matter within one test and not from one test to the next.
class EntryWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A form left blank is saved without complaint and gives a third row with empty text in its
    // fields.
    void allEmptySaveAddsEmptyTextAndBecomesCurrent()
    {
        ProgramFixture f(twoStudents());
        QVERIFY(inEntryWindow([&] {
            clickSave();
            verifySavedMessage(f.boxes.take());
            QCOMPARE(f.db.rowCount(), 3);
            // The saved record is the current one, so its key can be read from the table. That it
            // is not among the fixture's two starting keys shows that a row was added and not an
            // old one changed.
            const qint64 key = table().fieldAsText(StudentRecord::keyField).toLongLong();
            QVERIFY(!f.keys.contains(key));
            // Starts at 1 to pass over field 0, the key, which has been given a number.
            for (int field = 1; field < int(StudentRecord::fields.size()); ++field)
                QVERIFY2(f.db.stored(key, StudentRecord::fieldName(field)) == QStringLiteral(""),
                         qPrintable(StudentRecord::fieldName(field)));
            for (QLineEdit *edit : allInputs())
                QVERIFY(edit->text().isEmpty());
            QCOMPARE(pages()->currentIndex(), 3);  // stays on its page, ready for the next student
        }));
        // Checked after the window has closed: no edit is left open, the list counts the new row,
        // and its highlighted row is the table's current record.
        QCOMPARE(table().state(), DataSetState::Browse);
        auto *grid = ProgramFixture::child<DBGrid>(Form1, QStringLiteral("DBGrid1"));
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(grid->currentIndex().row(), table().recNo());
    }

    // EditN gets the text "ввод N", different for all 43 inputs, so a swapped pair shows up as a
    // wrong number. Edit14 must reach the mobile phone and Edit15 the home phone, although the
    // home phone comes first in the list of fields.
    void everyInputLandsInItsField()
    {
        // Input, field: the order and pairing the questionnaire's captions promise.
        const QList<QPair<int, const char16_t *>> entries = {
            {1, u"ФамилияСТ"}, {2, u"ИмяСТ"}, {3, u"ОтчествоСТ"}, {4, u"ДатаРождСТ"}, {5, u"СемПолСТ"},
            {6, u"Муж_ЖенаСТ"}, {7, u"ДетиСт"}, {8, u"МестоПроживДоПоступ"}, {9, u"АдресПоПрописке"},
            {10, u"АдресВРубц"}, {11, u"Школа"}, {12, u"СКемПрожВРубц"}, {13, u"Обучение"}, {15, u"ТелДомСТ"},
            {14, u"ТелМобСТ"}, {43, u"Группа"}, {16, u"ФамилияМатери"}, {17, u"ИмяМатери"},
            {18, u"ОтчествоМатери"}, {19, u"ГодРожденияМатери"}, {20, u"ОбразованиеМатери"},
            {21, u"МестоРаботыМатери"}, {22, u"ДолжностьМатери"}, {23, u"ТелМобМатери"}, {24, u"ТелДомМатери"},
            {25, u"ТелСлужМатери"}, {26, u"ФамилияОтца"}, {27, u"ИмяОтца"}, {28, u"ОтчествоОтца"},
            {29, u"ГодРожденияОтца"}, {30, u"ОбразованиеОтца"}, {31, u"МестоРаботыОтца"}, {32, u"ДолжностьОтца"},
            {33, u"ТелМобОтца"}, {34, u"ТелДомОтца"}, {35, u"ТелСлужОтца"}, {36, u"СведОЗаболев"},
            {37, u"ОбществРабота"}, {38, u"СпортСекции"}, {39, u"ТворКол"}, {40, u"СтоимостьОбуч"},
            {41, u"ДолгПоОпл"}, {42, u"Оплачено"}};
        ProgramFixture f(twoStudents());
        QVERIFY(inEntryWindow([&] {
            for (const auto &[number, field] : entries)
                typeIntoInput(QStringLiteral("Edit%1").arg(number), QStringLiteral("ввод %1").arg(number));
            clickSave();
            verifySavedMessage(f.boxes.take());
        }));
        const qint64 key = table().fieldAsText(StudentRecord::keyField).toLongLong();
        // The names are zero-terminated UTF-16 literals, so fromUtf16 finds their length by
        // itself.
        for (const auto &[number, field] : entries)
            QCOMPARE(f.db.stored(key, QString::fromUtf16(field)), QStringLiteral("ввод %1").arg(number));
        // The student's phones in the main window's list, the new student highlighted.
        auto *grid = ProgramFixture::child<DBGrid>(Form1, QStringLiteral("DBGrid1"));
        const QModelIndex row = grid->currentIndex();
        // The heading is checked before the cell so that a moved column is reported as such. The
        // list shows the home phone in column 6 and the mobile in column 7, the reverse of the
        // input numbers 15 and 14.
        QCOMPARE(grid->model()->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Тел. Моб"));
        QCOMPARE(row.siblingAtColumn(7).data().toString(), QStringLiteral("ввод 14"));
        QCOMPARE(grid->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Тел. Дом"));
        QCOMPARE(row.siblingAtColumn(6).data().toString(), QStringLiteral("ввод 15"));
        QCOMPARE(ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("DBEdit1"))->text(), QStringLiteral("ввод 1"));
    }

    // Rows that expect the question change only the spelling, that is case, ё and outer spaces.
    // Rows that expect none change something that has to match.
    void aProbableDuplicateIsAskedAbout_data()
    {
        // The register holds «Ёлкина Анна», born 01.02.2005, in group ПИ-21.
        QTest::addColumn<QString>("surnameTyped");
        QTest::addColumn<QString>("nameTyped");
        QTest::addColumn<QString>("birthTyped");
        QTest::addColumn<bool>("asked");
        QTest::newRow("as stored") << QStringLiteral("Ёлкина") << QStringLiteral("Анна") << QStringLiteral("01.02.2005") << true;
        QTest::newRow("case, е for ё, spaces") << QStringLiteral("  елкина ") << QStringLiteral("АННА")
                                               << QStringLiteral(" 01.02.2005") << true;
        QTest::newRow("another date") << QStringLiteral("Ёлкина") << QStringLiteral("Анна") << QStringLiteral("02.02.2005") << false;
        // A blank date is not a wildcard: it does not match the stored student, who has one.
        QTest::newRow("no date") << QStringLiteral("Ёлкина") << QStringLiteral("Анна") << QString() << false;
        QTest::newRow("another name") << QStringLiteral("Ёлкина") << QStringLiteral("Анастасия")
                                      << QStringLiteral("01.02.2005") << false;
        // Joined together, surname and name would read the same as the stored ones. They must be
        // compared field by field, so this is nobody known.
        QTest::newRow("name in the surname") << QStringLiteral("Ёлкина Анна") << QString() << QStringLiteral("01.02.2005") << false;
    }

    // A row that expects the question ends at the warning with nothing added; the others go
    // straight on to the confirmation.
    void aProbableDuplicateIsAskedAbout()
    {
        QFETCH(QString, surnameTyped);
        QFETCH(QString, nameTyped);
        QFETCH(QString, birthTyped);
        QFETCH(bool, asked);
        ProgramFixture f({{{surname, QStringLiteral("Ёлкина")}, {QStringLiteral("ИмяСТ"), QStringLiteral("Анна")},
                           {QStringLiteral("ДатаРождСТ"), QStringLiteral("01.02.2005")},
                           {QStringLiteral("Группа"), QStringLiteral("ПИ-21")}},
                          {{surname, QStringLiteral("Петрова")}, {QStringLiteral("Группа"), QStringLiteral("ПИ-22")}}});
        // The list shows another group: the register is asked, not the list.
        table().setFilter(QStringLiteral("Группа='ПИ-22'"));
        QVERIFY(inEntryWindow([&] {
            typeIntoInput(QStringLiteral("Edit1"), surnameTyped);
            typeIntoInput(QStringLiteral("Edit2"), nameTyped);
            typeIntoInput(QStringLiteral("Edit4"), birthTyped);
            clickSave();
            const QList<ModalBoxes::Box> boxes = f.boxes.take();
            if (!asked) {
                verifySavedMessage(boxes);
                return;
            }
            // Unanswered, the box gives its escape button.
            QCOMPARE(boxes.size(), 1);
            // The message gives the name and date as stored, not as typed: "  елкина " and "АННА"
            // still bring up this same text.
            QCOMPARE(boxes[0].text, QStringLiteral("Студент «Ёлкина Анна», дата рождения 01.02.2005, уже есть в группе ПИ-21"));
            QCOMPARE(boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes[0].caption, applicationTitle());
            QCOMPARE(boxes[0].buttons, (QStringList{QStringLiteral("Добавить всё равно"), QStringLiteral("Вернуться к анкете")}));
            QCOMPARE(boxes[0].defaultButton, QStringLiteral("Вернуться к анкете"));
            // The inputs keep exactly what was typed, outer spaces included, for the user to go on
            // from.
            QCOMPARE(input(QStringLiteral("Edit1"))->text(), surnameTyped);
            QCOMPARE(input(QStringLiteral("Edit4"))->text(), birthTyped);
        }));
        // The register starts with two students: refused it stays at 2, saved it grows to 3.
        QCOMPARE(f.db.rowCount(), asked ? 2 : 3);
        QCOMPARE(table().state(), DataSetState::Browse);
        // The filter leaves one of the two starting students in the list. The added one has no
        // group and so does not satisfy the filter, yet it is counted, which makes 2.
        QCOMPARE(table().recordCount(), asked ? 1 : 2);
    }

    // Saved while the list is still being read, the student is checked against the whole
    // register, not against the rows read so far; the list's line says how far it has got.
    void aProbableDuplicateIsFoundAmongRowsNotYetRead()
    {
        // One recursive statement makes 100000 students, enough for the list to open before it is
        // complete. The student to be found is inserted after them, at the far end of the
        // register.
        ProgramFixture f({}, [](TestDatabase &db) {
            db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                                   "INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\") SELECT 'Студент ' || i FROM n"));
            db.insert({{surname, QStringLiteral("Ёлкина")}, {QStringLiteral("ИмяСТ"), QStringLiteral("Анна")},
                       {QStringLiteral("Группа"), QStringLiteral("ПИ-21")}});
        });
        // The rest held back, as while a question about the current record is open.
        const auto holding = table().askingAboutCurrent();
        // Checks the test's own starting point: if the list were already whole, finding the
        // student would prove nothing about rows not yet read.
        QVERIFY(!table().isWhole());
        const QLabel *status = ProgramFixture::child<QLabel>(Form1, QStringLiteral("listStatus"));
        QVERIFY2(status->isVisible() && status->text().startsWith(QStringLiteral("загружено ")), qPrintable(status->text()));
        QVERIFY(inEntryWindow([&] {
            typeIntoInput(QStringLiteral("Edit1"), QStringLiteral("Ёлкина"));
            typeIntoInput(QStringLiteral("Edit2"), QStringLiteral("Анна"));
            clickSave();
            const QList<ModalBoxes::Box> boxes = f.boxes.take();
            QCOMPARE(boxes.size(), 1);
            // Neither the stored student nor the typed one has a birth date. Two missing dates
            // match, and the message says that none is given.
            QCOMPARE(boxes[0].text, QStringLiteral("Студент «Ёлкина Анна», дата рождения не указана, уже есть в группе ПИ-21"));
        }));
        // The list is whole by now although holding is still in scope, so the save had the
        // remaining rows read in spite of it.
        QVERIFY(table().isWhole());
        // The 100000 generated students and the one inserted by hand. The question was left
        // unanswered, so nothing was added.
        QCOMPARE(f.db.rowCount(), 100001);
        QVERIFY(status->isHidden());
    }

    // Both stored students match what is typed, one of them through different case and е for ё,
    // and the user chooses to add a third.
    void aProbableDuplicateIsAddedWhenTheUserSaysSo()
    {
        ProgramFixture f({{{surname, QStringLiteral("Орлов")}, {QStringLiteral("ИмяСТ"), QStringLiteral("Пётр")},
                           {QStringLiteral("Группа"), QStringLiteral("ПИ-21")}},
                          {{surname, QStringLiteral("орлов")}, {QStringLiteral("ИмяСТ"), QStringLiteral("петр")},
                           {QStringLiteral("Группа"), QStringLiteral("ЭК-11")}}});
        QVERIFY(inEntryWindow([&] {
            typeIntoInput(QStringLiteral("Edit1"), QStringLiteral("Орлов"));
            typeIntoInput(QStringLiteral("Edit2"), QStringLiteral("Петр"));
            // The answer has to be set before the click, because the box opens and ends while the
            // click is being handled.
            f.boxes.answer(QStringLiteral("Добавить всё равно"));
            clickSave();
            const QList<ModalBoxes::Box> boxes = f.boxes.take();
            QCOMPARE(boxes.size(), 2);
            // Both students it may be, each group once; no date is said so.
            QCOMPARE(boxes[0].text, QStringLiteral("Студент «Орлов Пётр», дата рождения не указана, уже есть в группе ПИ-21, ЭК-11"));
            // Drops the question from the front, leaving the confirmation that followed it.
            verifySavedMessage(boxes.mid(1));
            QVERIFY(input(QStringLiteral("Edit1"))->text().isEmpty());
        }));
        QCOMPARE(f.db.rowCount(), 3);
        const qint64 key = table().fieldAsText(StudentRecord::keyField).toLongLong();
        // Stored with е, as typed: treating е and ё as the same letter is a matter of comparing
        // and does not alter the text.
        QCOMPARE(f.db.stored(key, QStringLiteral("ИмяСТ")), QStringLiteral("Петр"));
    }

    // Saves twice without reopening the window. The second save must add a row and not write over
    // the first, so the keys are collected right after the saves, while the new record is current,
    // and compared at the end.
    void twoSavesAddTwoRecords()
    {
        ProgramFixture f;
        QList<qint64> keys;
        QVERIFY(inEntryWindow([&] {
            for (const QString &name : {QStringLiteral("Орлов"), QStringLiteral("Зайцева")}) {
                typeIntoInput(QStringLiteral("Edit1"), name);
                clickSave();
                verifySavedMessage(f.boxes.take());
                keys << table().fieldAsText(StudentRecord::keyField).toLongLong();
            }
            QVERIFY(Form2->isVisible());
        }));
        QCOMPARE(f.db.rowCount(), 2);
        QVERIFY(keys[0] != keys[1]);
        QCOMPARE(f.db.stored(keys[0], surname), QStringLiteral("Орлов"));
        QCOMPARE(f.db.stored(keys[1], surname), QStringLiteral("Зайцева"));
    }

    // Of the 25 letters typed, 20 reach the table. The cut is made on the way from the input to
    // the field, and the save is confirmed as usual.
    void tooLongTextIsCutToTheFieldSize()
    {
        ProgramFixture f;
        QVERIFY(inEntryWindow([&] {
            typeIntoInput(QStringLiteral("Edit43"), QString(25, QChar(u'Г')));  // "Группа" holds 20
            QCOMPARE(input(QStringLiteral("Edit43"))->text().size(), 25);  // the input itself has no limit
            clickSave();
            verifySavedMessage(f.boxes.take());
        }));
        const qint64 key = table().fieldAsText(StudentRecord::keyField).toLongLong();
        QCOMPARE(f.db.stored(key, QStringLiteral("Группа")), QString(20, QChar(u'Г')));
    }

    void aLongInputShowsItsStartOnceLeft()
    {
        ProgramFixture f;
        QVERIFY(inEntryWindow([&] {
            const QString address = QStringLiteral("Ростовская область, Октябрьский район, п. Каменоломни, "
                                                   "Шахтинский, ул. Октябрьская, д. 120, кв. 67");
            typeIntoInput(QStringLiteral("Edit9"), address);
            // The address must be wider than the input; otherwise its start would be in view
            // whatever happened on leaving.
            QVERIFY(input(QStringLiteral("Edit9"))->fontMetrics().horizontalAdvance(address) > input(QStringLiteral("Edit9"))->width());
            // While typing, the view follows the cursor to the end of the text. Tab takes the
            // focus away, which is the moment the start should come back into view.
            QTest::keyClick(input(QStringLiteral("Edit9")), Qt::Key_Tab);
            QVERIFY(!input(QStringLiteral("Edit9"))->hasFocus());
            QVERIFY(showsItsStart(input(QStringLiteral("Edit9"))));
            QCOMPARE(input(QStringLiteral("Edit9"))->text(), address);
        }));
    }

    // Minimising passes from the entry window to the main window, and restoring passes the other
    // way. The entry window must still be the active modal window afterwards, or the main window
    // would take input behind it.
    void minimisedItTakesTheProgramDownAndComesBackWithTheMainWindow()
    {
        ProgramFixture f;
        QVERIFY(inEntryWindow([&] {
            Form2->showMinimized();
            // Window states change through the event loop, so the state is polled for and not read
            // once.
            QTRY_VERIFY(Form1->isMinimized());
            Form1->showNormal();
            QTRY_VERIFY(!Form2->isMinimized());
            QVERIFY(Form2->isVisible());
            QVERIFY(!Form1->isMinimized());
            QCOMPARE(QApplication::activeModalWidget(), Form2);
        }));
    }

    // Clicking the button moves the focus onto it, while closing the window directly leaves the
    // focus in the input last typed into. This is why the two rows name different widgets.
    void closingKeepsTextAndPage_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<QString>("focusAtClose");
        QTest::newRow("Отмена") << true << QStringLiteral("Button2");
        QTest::newRow("close box") << false << QStringLiteral("Edit16");
    }
    // Opens the window twice on one fixture: the first time to leave text, page and focus behind,
    // the second to find them again.
    void closingKeepsTextAndPage()
    {
        QFETCH(bool, byButton);
        QFETCH(QString, focusAtClose);
        ProgramFixture f(twoStudents());
        // Declared outside both lambdas because it is set during the first opening and compared
        // during the second.
        QWidget *focused = nullptr;
        QVERIFY(inEntryWindow([&] {
            // Modal: the other windows take no input meanwhile.
            QCOMPARE(QApplication::activeModalWidget(), Form2);
            QCOMPARE(Form2->windowModality(), Qt::ApplicationModal);
            typeIntoInput(QStringLiteral("Edit16"), QStringLiteral("Смирнова"));
            if (byButton)
                QTest::mouseClick(ProgramFixture::child<QPushButton>(Form2, QStringLiteral("Button2")), Qt::LeftButton);
            else
                Form2->close();
            QVERIFY(!Form2->isVisible());
            focused = Form2->focusWidget();
            QCOMPARE(focused->objectName(), focusAtClose);
        }));
        // Closing neither saves nor leaves a new record begun: the register still has its two
        // students.
        QCOMPARE(f.db.rowCount(), 2);
        QCOMPARE(table().state(), DataSetState::Browse);
        QVERIFY(inEntryWindow([&] {
            QCOMPARE(input(QStringLiteral("Edit16"))->text(), QStringLiteral("Смирнова"));
            // Edit16 is on the second page, index 1, and typing into it brought that page to the
            // front.
            QCOMPARE(pages()->currentIndex(), 1);
            QCOMPARE(Form2->focusWidget(), focused);  // where it was when the window closed
        }));
        // Covers both openings: closing with unsaved text raises no question.
        QVERIFY(f.boxes.seen().isEmpty());
    }

    // In a plain QDialog Escape closes the window and Enter presses a default button. Escape is
    // sent to the tab bar as well as to an input, since either may have the focus when it is
    // pressed.
    void enterAndEscapeDoNothing()
    {
        ProgramFixture f;
        QVERIFY(inEntryWindow([&] {
            typeIntoInput(QStringLiteral("Edit1"), QStringLiteral("Орлов"));
            QTest::keyClick(input(QStringLiteral("Edit1")), Qt::Key_Return);
            // The keypad's Enter has a key code of its own, apart from Return, so it is tried
            // separately.
            QTest::keyClick(input(QStringLiteral("Edit1")), Qt::Key_Enter, Qt::KeypadModifier);
            QTest::keyClick(input(QStringLiteral("Edit1")), Qt::Key_Escape);
            QTest::keyClick(pages()->tabBar(), Qt::Key_Escape);
            QVERIFY(Form2->isVisible());
            QCOMPARE(input(QStringLiteral("Edit1"))->text(), QStringLiteral("Орлов"));
        }));
        QCOMPARE(f.db.rowCount(), 0);
        QVERIFY(f.boxes.seen().isEmpty());
        // Push buttons in a QDialog are auto-default unless told otherwise, and one such button
        // would be enough for Enter to press it.
        for (auto *button : Form2->findChildren<QPushButton *>())
            QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
    }

    // The word is the SQL event to refuse. It also decides whether the test leaves a change
    // pending in the main window first.
    void failedSaveKeepsInputsAndAddsNothing_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::newRow("the new record") << QStringLiteral("INSERT");
        QTest::newRow("the previous record's pending change") << QStringLiteral("UPDATE");
    }
    // A save can fail at the insert of the new record or, before that, at the update that stores a
    // change still open in the main window. Both must end alike: one error box, the inputs kept
    // and two records in the list.
    void failedSaveKeepsInputsAndAddsNothing()
    {
        QFETCH(QString, refused);
        const bool pendingChange = refused == QLatin1String("UPDATE");
        ProgramFixture f(twoStudents());
        auto *patronymic = ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("DBEdit3"));
        // The new patronymic is typed in the main window and not stored, so the table is still
        // being edited when the entry window opens. Selecting the old text first makes the typing
        // replace it.
        if (pendingChange) {
            patronymic->selectAll();
            typeInto(patronymic, QStringLiteral("Ильич"));
        }
        // Put in place after the fixture has filled the register, or the INSERT refusal would hit
        // the starting students too.
        createRefusal(f.db, refused);
        QVERIFY(inEntryWindow([&] {
            typeIntoInput(QStringLiteral("Edit1"), QStringLiteral("Новикова"));
            typeIntoInput(QStringLiteral("Edit40"), QStringLiteral("1000"));
            clickSave();
            const auto boxes = f.boxes.take();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].icon, QMessageBox::Critical);
            // The trigger's own message, with a full stop added for display.
            QCOMPARE(boxes[0].text, QStringLiteral("запись запрещена."));
            QCOMPARE(input(QStringLiteral("Edit1"))->text(), QStringLiteral("Новикова"));
            QCOMPARE(input(QStringLiteral("Edit40"))->text(), QStringLiteral("1000"));
            // No half-made record is left; the previous record keeps what was typed into it.
            QCOMPARE(table().recordCount(), 2);
            QCOMPARE(table().fieldAsText(surname), QStringLiteral("Иванов"));
            // After a refused update the previous record is still being edited and shows the typed
            // text. After a refused insert it had no change of its own, so the table is back to
            // browsing.
            QCOMPARE(table().state(), pendingChange ? DataSetState::Edit : DataSetState::Browse);
            QCOMPARE(patronymic->text(), pendingChange ? QStringLiteral("Ильич") : QStringLiteral("Петрович"));
            QCOMPARE(f.db.rowCount(), 2);

            // With the cause gone, a second click must succeed without any retyping, which shows
            // that the failure left the inputs and the table fit for use.
            f.db.exec(QStringLiteral("DROP TRIGGER refuse"));
            clickSave();
            verifySavedMessage(f.boxes.take());
        }));
        QCOMPARE(f.db.rowCount(), 3);
        QCOMPARE(table().fieldAsText(surname), QStringLiteral("Новикова"));
        QCOMPARE(table().fieldAsText(QStringLiteral("СтоимостьОбуч")), QStringLiteral("1000"));
        // The retry stores the pending change along with the new record: the UPDATE row ends with
        // the new patronymic, the INSERT row with the old one.
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("ОтчествоСТ")),
                 pendingChange ? QStringLiteral("Ильич") : QStringLiteral("Петрович"));
    }

    // The table is dropped in the setup function, before the program's windows work with it, so
    // the save meets a table that is not open. It must report this and keep the typed text.
    void withoutTheTableSavingReportsTheClosedTable()
    {
        ProgramFixture f({}, [](TestDatabase &db) { db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\"")); });
        // Empties the collection of whatever the start without a table brought up, so that the
        // count below is of the save alone.
        f.boxes.take();
        QVERIFY(inEntryWindow([&] {
            typeIntoInput(QStringLiteral("Edit1"), QStringLiteral("Орлов"));
            clickSave();
            const auto boxes = f.boxes.take();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, QStringLiteral("TInfSt: Cannot perform this operation on a closed dataset."));
            QCOMPARE(input(QStringLiteral("Edit1"))->text(), QStringLiteral("Орлов"));
        }));
    }

    // A new window shows its last page, index 3, with the focus on the tab bar and not in an
    // input.
    void firstOpening()
    {
        ProgramFixture f;
        QVERIFY(inEntryWindow([&] {
            QCOMPARE(pages()->currentIndex(), 3);
            QCOMPARE(pages()->tabText(3), QStringLiteral("Информация об оплате"));
            QCOMPARE(Form2->focusWidget(), pages()->tabBar());
            QCOMPARE(Form2->pos(), QPoint(340, 179));
        }));
    }

    // The numbers are the N of EditN in the order Tab should reach them, which is not numeric
    // throughout: the student page begins with the phones 14 and 15, then runs from 1 to 13 and
    // ends with 43, and the third page ends with 36.
    void tabOrder_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QList<int>>("inputs");
        QList<int> first{14, 15};
        for (int n = 1; n <= 13; ++n)
            first << n;
        first << 43;
        QList<int> second;
        for (int n = 16; n <= 35; ++n)
            second << n;
        QTest::newRow("student") << 0 << first;
        QTest::newRow("parents") << 1 << second;
        QTest::newRow("more") << 2 << QList<int>{37, 38, 39, 36};
        QTest::newRow("payment") << 3 << QList<int>{40, 41, 42};
    }
    // Starts on the tab bar and presses Tab once for each expected stop. The payment page takes
    // six presses: three inputs, two buttons and the tab bar again, which shows that the round
    // closes and leaves nothing out.
    void tabOrder()
    {
        QFETCH(int, page);
        QFETCH(QList<int>, inputs);
        QStringList expected;
        for (int n : inputs)
            expected << QStringLiteral("Edit%1").arg(n);
        // The last name is the one Qt itself gives to the tab bar inside a QTabWidget.
        expected << QStringLiteral("Button1") << QStringLiteral("Button2") << QStringLiteral("qt_tabwidget_tabbar");
        ProgramFixture f;
        QVERIFY(inEntryWindow([&] {
            pages()->setCurrentIndex(page);
            pages()->tabBar()->setFocus(Qt::OtherFocusReason);
            QStringList visited;
            for (int i = 0; i < expected.size(); ++i) {
                // The key goes to whichever widget has the focus now, so a stop in the wrong place
                // shows in the recorded list.
                QTest::keyClick(Form2->focusWidget(), Qt::Key_Tab);
                visited << Form2->focusWidget()->objectName();
            }
            QCOMPARE(visited, expected);
        }));
    }

    void windowDescription()
    {
        ProgramFixture f;
        QCOMPARE(Form2->windowTitle(), QStringLiteral("Ввод информации о студенте"));
        QCOMPARE(Form2->size(), QSize(625, 529));
        QVERIFY(inEntryWindow([] { verifyMaximisesWithAFixedBorder(Form2, QSize(625, 529)); }));
        QCOMPARE(Form2->font().pixelSize(), 11);
        QStringList pageTitles;
        for (int page = 0; page < pages()->count(); ++page)
            pageTitles << pages()->tabText(page);
        QCOMPARE(pageTitles, (QStringList{QStringLiteral("Информация о студенте"),
                                          QStringLiteral("Сведения о родителях студента"),
                                          QStringLiteral("Дополнительно"), QStringLiteral("Информация об оплате")}));
        QStringList groupTitles;
        // Fetched by name from GroupBox1 to GroupBox9, so the order of the titles does not depend
        // on how the widgets are nested. Three boxes have no title, and the space at the end of
        // the first two titles is part of the expected text.
        for (int n = 1; n <= 9; ++n)
            groupTitles << ProgramFixture::child<QGroupBox>(Form2, QStringLiteral("GroupBox%1").arg(n))->title();
        QCOMPARE(groupTitles, (QStringList{QStringLiteral("Сведения о матери "), QStringLiteral("Сведения об отце "),
                                           QString(), QStringLiteral("Телефоны"), QString(),
                                           QStringLiteral("Телефоны"), QString(),
                                           QStringLiteral("Сведения о студенте"), QStringLiteral("Телефоны")}));
        // One input for each of the 44 fields except the key.
        QCOMPARE(allInputs().size(), 43);
        for (QWidget *widget : Form2->findChildren<QWidget *>())
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
        // Every caption is whole and stays clear of every input beside it.
        for (QLabel *caption : Form2->findChildren<QLabel *>()) {
            // A label narrower than its size hint would cut off its text.
            QVERIFY(caption->width() >= caption->sizeHint().width());
            // Geometry is measured from the parent widget, so a caption can be compared only with
            // inputs that have the same parent. Hence the search is limited to direct children.
            for (QLineEdit *edit : caption->parentWidget()->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
                QVERIFY2(!caption->geometry().intersects(edit->geometry()),
                         qPrintable(caption->text() + QStringLiteral(" / ") + edit->objectName()));
        }
    }
};

TEST_MAIN(EntryWindowTest)
#include "test_entrywindow.moc"
