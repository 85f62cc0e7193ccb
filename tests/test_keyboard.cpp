// The main window by keyboard alone: the menu bar shows the item the keyboard is on, the focus
// comes back to its control after a window the menu opened, every item of «Сервис» has its letter,
// the list orders by the current column, and what has the focus looks so.
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "ui/DBGrid.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QtTest>

using namespace MainWindowParts;

namespace {

QList<ProgramFixture::Student> twoStudents()
{
    return {{{QStringLiteral("ФамилияСТ"), QStringLiteral("Петров")}}, {{QStringLiteral("ФамилияСТ"), QStringLiteral("Иванов")}}};
}

QMenuBar *menuBar()
{
    return Form1->menuBar();
}

// Alt pressed and let go alone, as a user gives the menu bar the keyboard.
void pressAlt()
{
    QWidget *focus = QApplication::focusWidget();
    QTest::keyPress(focus, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(focus, Qt::Key_Alt);
}

// A letter typed with `modifiers`, as a Russian keyboard gives it.
void typeLetter(QWidget *widget, QChar letter, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(letter.toUpper().unicode()), QString(letter), modifiers);
}

// Whether two colours look alike (the style may shade a fill by a step or two).
bool alike(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 12;
}

QImage shownItem(QAction *item)
{
    return menuBar()->grab(menuBar()->actionGeometry(item)).toImage();
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Alt gives the menu bar the keyboard on its first item, which then looks chosen; Escape gives
    // the keyboard back and the item its plain look.
    void theMenuBarShowsTheItemTheKeyboardIsOn()
    {
        ProgramFixture f(twoStudents());
        QAction *create = menuBar()->actions().first();
        const QImage plain = shownItem(create);
        pressAlt();
        QCOMPARE(menuBar()->activeAction(), create);
        QVERIFY(menuBar()->hasFocus());
        QVERIFY(shownItem(create) != plain);
        QTest::keyClick(menuBar(), Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), grid());
        QCOMPARE(shownItem(create), plain);
    }

    // «Создать» chosen by keyboard: once the entry window is closed the list has the focus again,
    // not the menu bar, where Down would move nothing.
    void theFocusComesBackAfterTheEntryWindow()
    {
        ProgramFixture f(twoStudents());
        QCOMPARE(QApplication::focusWidget(), grid());
        pressAlt();
        QTimer::singleShot(0, Form2, [] {
            QVERIFY(QTest::qWaitForWindowExposed(Form2));
            Form2->close();
        });
        QTest::keyClick(menuBar(), Qt::Key_Return);
        QApplication::setActiveWindow(Form1);  // as the window manager does once the entry window is gone
        QCOMPARE(QApplication::focusWidget(), grid());
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(current(), QStringLiteral("Иванов"));
    }

    // Every item of «Сервис» can be chosen by a letter, no two by the same one; Alt+С opens the
    // menu itself. The window's own two items keep their designed captions, without a letter.
    void everyServiceItemHasALetterOfItsOwn()
    {
        ProgramFixture f(twoStudents());
        const QList<QAction *> bar = menuBar()->actions();
        QVERIFY(QKeySequence::mnemonic(bar[0]->text()).isEmpty());
        QVERIFY(QKeySequence::mnemonic(bar[1]->text()).isEmpty());
        QMenu *service = bar[2]->menu();
        QSet<QKeySequence> letters;
        for (const QAction *item : service->actions()) {
            if (item->isSeparator())
                continue;
            const QKeySequence letter = QKeySequence::mnemonic(item->text());
            QVERIFY2(!letter.isEmpty(), qPrintable(item->text()));
            QVERIFY2(!letters.contains(letter), qPrintable(item->text()));
            letters << letter;
        }
        typeLetter(grid(), u'с', Qt::AltModifier);
        QTRY_VERIFY(service->isVisible());
        QTest::keyClick(service, Qt::Key_Escape);
        QTRY_VERIFY(!service->isVisible());
    }

    // Ctrl+N is «Создать» and Ctrl+Q «Выход», wherever the focus is in the window.
    void createAndExitHaveTheirKeys()
    {
        ProgramFixture f(twoStudents());
        auto *surname = ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("DBEdit1"));
        surname->setFocus();
        bool entryShown = false;
        QTimer::singleShot(0, Form2, [&] {
            entryShown = QTest::qWaitForWindowExposed(Form2) && QApplication::activeModalWidget() == Form2;
            Form2->close();
        });
        QTest::keyClick(surname, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(entryShown);
        QApplication::setActiveWindow(Form1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!Form1->isVisible());
    }

    // «Сервис» → «Упорядочить по текущему столбцу» (Alt+С, Т) orders the list by the current
    // cell's column, and again the other way, as clicks on its heading do; the list keeps the focus.
    void theCurrentColumnOrdersTheListByKeyboard()
    {
        ProgramFixture f({{{QStringLiteral("ФамилияСТ"), QStringLiteral("Петров")}},
                          {{QStringLiteral("ФамилияСТ"), QStringLiteral("Агеев")}},
                          {{QStringLiteral("ФамилияСТ"), QStringLiteral("Сидоров")}}});
        constexpr int surnameColumn = 2;
        grid()->setCurrentIndex(grid()->model()->index(0, surnameColumn));
        const auto orderBy = [] {
            typeLetter(grid(), u'с', Qt::AltModifier);
            QMenu *service = menuBar()->actions().value(2)->menu();
            QTRY_VERIFY(service->isVisible());
            typeLetter(service, u'т');
            QTRY_VERIFY(!service->isVisible());
        };
        const auto shown = [] {
            QStringList surnames;
            for (int row = 0; row < grid()->model()->rowCount(); ++row)
                surnames << grid()->model()->index(row, surnameColumn).data().toString();
            return surnames;
        };
        orderBy();
        QCOMPARE(shown(), QStringList({QStringLiteral("Агеев"), QStringLiteral("Петров"), QStringLiteral("Сидоров")}));
        QCOMPARE(grid()->horizontalHeader()->sortIndicatorSection(), surnameColumn);
        QCOMPARE(grid()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(current(), QStringLiteral("Петров"));
        QCOMPARE(QApplication::focusWidget(), grid());
        orderBy();
        QCOMPARE(shown(), QStringList({QStringLiteral("Сидоров"), QStringLiteral("Петров"), QStringLiteral("Агеев")}));
        QCOMPARE(grid()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(f.boxes.take().isEmpty());
    }

    // The entry window opens with the focus on its page tabs, which show it: they look otherwise
    // once a field has the focus.
    void thePageTabsShowTheFocus()
    {
        ProgramFixture f(twoStudents());
        QImage focused;
        QImage unfocused;
        QTimer::singleShot(0, Form2, [&] {
            if (QTest::qWaitForWindowExposed(Form2)) {
                auto *tabs = Form2->findChild<QTabBar *>();
                if (QApplication::focusWidget() == tabs) {
                    focused = tabs->grab().toImage();
                    Form2->findChild<QLineEdit *>()->setFocus(Qt::OtherFocusReason);
                    unfocused = tabs->grab().toImage();
                }
            }
            Form2->close();
        });
        ProgramFixture::child<QAction>(Form1, QStringLiteral("N1"))->trigger();
        QVERIFY2(!focused.isNull(), "the tabs had no focus as the entry window opened");
        QVERIFY(focused != unfocused);
    }

    // The list's current cell is filled with the selection's colour while the list has the focus,
    // and only tinted while another control has it.
    void theCurrentCellShowsWhetherTheListHasTheFocus()
    {
        ProgramFixture f(twoStudents());
        const QColor selection = grid()->palette().color(QPalette::Highlight);
        const auto cellColour = [] {
            const QRect cell = grid()->visualRect(grid()->currentIndex());
            return grid()->viewport()->grab().toImage().pixelColor(cell.center());
        };
        QVERIFY(grid()->model()->index(0, 1).data().toString().isEmpty());  // nothing drawn over the middle
        QCOMPARE(grid()->currentIndex(), grid()->model()->index(0, 1));
        QCOMPARE(QApplication::focusWidget(), grid());
        QVERIFY2(alike(cellColour(), selection), qPrintable(cellColour().name()));
        ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("Edit1"))->setFocus(Qt::TabFocusReason);
        const QColor tinted = cellColour();
        QVERIFY2(!alike(tinted, selection), qPrintable(tinted.name()));
        QVERIFY2(!alike(tinted, grid()->palette().color(QPalette::Base)), qPrintable(tinted.name()));
        grid()->setFocus(Qt::TabFocusReason);
        QVERIFY2(alike(cellColour(), selection), qPrintable(cellColour().name()));
    }
};

TEST_MAIN(KeyboardTest)
#include "test_keyboard.moc"
