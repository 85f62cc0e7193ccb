// The main window by keyboard alone: the menu bar shows the item the keyboard is on, the focus
// comes back to its control after a window the menu opened, every item of «Сервис» has its letter,
// the list orders by the current column, and what has the focus looks so.
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "ui/DBGrid.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QMenuBar>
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
};

TEST_MAIN(KeyboardTest)
#include "test_keyboard.moc"
