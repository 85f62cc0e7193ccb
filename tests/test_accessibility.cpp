// The windows as a screen reader hears them, through Qt's accessibility interface: every control
// has a name, no two inputs of a page share one, the windows are windows; and a keyboard user can
// leave the list, which keeps Tab for its cells.
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "ui/DBGrid.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTabWidget>
#include <QtTest>

namespace {

struct Control {
    QString widget;  // object name, for the failure message
    QAccessible::Role role;
    QString name;
};

// The controls a user can reach with the keyboard that show on the window's current page. A list's
// cells and headings are its data, not controls: the walk stops at the list. A control whose focus
// goes to another (the page control to its tabs) is heard as that one.
void collectShown(QAccessibleInterface *iface, QList<Control> &controls)
{
    auto *widget = qobject_cast<QWidget *>(iface->object());
    if (widget && widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
        controls.append({widget->objectName(), iface->role(), iface->text(QAccessible::Name)});
    if (iface->role() == QAccessible::Table)
        return;
    for (int i = 0; i < iface->childCount(); ++i) {
        if (QAccessibleInterface *child = iface->child(i))
            collectShown(child, controls);
    }
}

QList<Control> shownControls(QWidget *window)
{
    QList<Control> controls;
    collectShown(QAccessible::queryAccessibleInterface(window), controls);
    return controls;
}

QWidget *window(const QString &which)
{
    if (which == QLatin1String("main"))
        return Form1;
    if (which == QLatin1String("entry"))
        return Form2;
    return Form4;
}

QList<ProgramFixture::Student> twoStudents()
{
    return {{{QStringLiteral("ФамилияСТ"), QStringLiteral("Иванов")}, {QStringLiteral("Группа"), QStringLiteral("11")}},
            {{QStringLiteral("ФамилияСТ"), QStringLiteral("Петров")}, {QStringLiteral("Группа"), QStringLiteral("12")}}};
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void everyControlOfEveryPageHasItsOwnName_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("main window") << QStringLiteral("main");
        QTest::newRow("entry window") << QStringLiteral("entry");
        QTest::newRow("details window") << QStringLiteral("details");
    }
    void everyControlOfEveryPageHasItsOwnName()
    {
        QFETCH(QString, which);
        ProgramFixture f(twoStudents());
        QWidget *shown = window(which);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        auto *pages = shown->findChild<QTabWidget *>();
        const int pageCount = pages ? pages->count() : 1;
        int inputs = 0;
        for (int page = 0; page < pageCount; ++page) {
            if (pages)
                pages->setCurrentIndex(page);
            const QString where = pages ? pages->tabText(page) : shown->windowTitle();
            QHash<QString, QString> inputNamed;
            for (const Control &c : shownControls(shown)) {
                QVERIFY2(!c.name.trimmed().isEmpty(), qPrintable(QStringLiteral("%1: %2 has no name").arg(where, c.widget)));
                if (c.role != QAccessible::EditableText)
                    continue;
                ++inputs;
                QVERIFY2(!inputNamed.contains(c.name), qPrintable(QStringLiteral("%1: %2 and %3 are both «%4»")
                                                                      .arg(where, inputNamed.value(c.name), c.widget, c.name)));
                inputNamed.insert(c.name, c.widget);
            }
        }
        // The walk saw the windows' inputs: the two search boxes and ten fields, 43 boxes, 40 fields.
        const QHash<QString, int> expectedInputs{{QStringLiteral("main"), 12},
                                                 {QStringLiteral("entry"), 43},
                                                 {QStringLiteral("details"), 40}};
        QCOMPARE(inputs, expectedInputs.value(which));
        shown->hide();
    }

    // What each input is called: its caption through the label; the parents' fields also name whose
    // they are, the search boxes and the list what they are for, the move buttons what they do.
    void namesSayWhatTheControlIs_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("panel group") << QStringLiteral("main") << QStringLiteral("DBEdit10") << QStringLiteral("Группа:");
        QTest::newRow("panel surname") << QStringLiteral("main") << QStringLiteral("DBEdit1") << QStringLiteral("Фамилия:");
        QTest::newRow("panel course") << QStringLiteral("main") << QStringLiteral("DBEdit9") << QStringLiteral("Вид обучения:");
        QTest::newRow("search") << QStringLiteral("main") << QStringLiteral("Edit1") << QStringLiteral("Фамилия для поиска");
        QTest::newRow("filter") << QStringLiteral("main") << QStringLiteral("Edit2") << QStringLiteral("Группа для фильтра");
        QTest::newRow("list") << QStringLiteral("main") << QStringLiteral("DBGrid1") << QStringLiteral("Список студентов");
        QTest::newRow("<") << QStringLiteral("main") << QStringLiteral("Button9") << QStringLiteral("В начало списка");
        QTest::newRow("<<") << QStringLiteral("main") << QStringLiteral("Button7") << QStringLiteral("Предыдущая запись");
        QTest::newRow(">>") << QStringLiteral("main") << QStringLiteral("Button6") << QStringLiteral("Следующая запись");
        QTest::newRow(">") << QStringLiteral("main") << QStringLiteral("Button8") << QStringLiteral("В конец списка");
        QTest::newRow("entry surname") << QStringLiteral("entry") << QStringLiteral("Edit1") << QStringLiteral("Фамилия:");
        QTest::newRow("entry mobile") << QStringLiteral("entry") << QStringLiteral("Edit14") << QStringLiteral("Мобильный");
        QTest::newRow("entry group") << QStringLiteral("entry") << QStringLiteral("Edit43") << QStringLiteral("Группа:");
        QTest::newRow("mother") << QStringLiteral("entry") << QStringLiteral("Edit16")
                                << QStringLiteral("Сведения о матери: Фамилия");
        QTest::newRow("father's year") << QStringLiteral("entry") << QStringLiteral("Edit29")
                                       << QStringLiteral("Сведения об отце: Год рождения");
        QTest::newRow("father's work phone") << QStringLiteral("entry") << QStringLiteral("Edit35")
                                             << QStringLiteral("Сведения об отце: Служебный");
        QTest::newRow("illnesses") << QStringLiteral("entry") << QStringLiteral("Edit36")
                                   << QStringLiteral("Сведения о заболеваниях:");
        QTest::newRow("paid") << QStringLiteral("entry") << QStringLiteral("Edit42") << QStringLiteral("Оплачено:");
        QTest::newRow("details surname") << QStringLiteral("details") << QStringLiteral("DBEdit1") << QStringLiteral("Фамилия:");
    }
    void namesSayWhatTheControlIs()
    {
        QFETCH(QString, which);
        QFETCH(QString, control);
        QFETCH(QString, name);
        ProgramFixture f;
        QWidget *widget = ProgramFixture::child(window(which), control);
        QCOMPARE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), name);
    }

    // The move buttons keep their captions; the name is for the screen reader.
    void moveButtonsKeepTheirCaptions()
    {
        ProgramFixture f;
        const QList<QPair<QString, QString>> captions{{QStringLiteral("Button9"), QStringLiteral("<")},
                                                      {QStringLiteral("Button7"), QStringLiteral("<<")},
                                                      {QStringLiteral("Button6"), QStringLiteral(">>")},
                                                      {QStringLiteral("Button8"), QStringLiteral(">")}};
        for (const auto &[button, caption] : captions)
            QCOMPARE(ProgramFixture::child<QAbstractButton>(Form1, button)->text(), caption);
    }

    void theWindowsAreAnnouncedAsWindows_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("role");
        QTest::newRow("main window") << QStringLiteral("main") << int(QAccessible::Window);
        QTest::newRow("entry window") << QStringLiteral("entry") << int(QAccessible::Dialog);
        QTest::newRow("details window") << QStringLiteral("details") << int(QAccessible::Window);
    }
    void theWindowsAreAnnouncedAsWindows()
    {
        QFETCH(QString, which);
        QFETCH(int, role);
        ProgramFixture f;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window(which));
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), window(which)->windowTitle());
    }

    // Tab and Shift+Tab move between the list's cells; Ctrl+Tab and Ctrl+Shift+Tab leave it for the
    // next and the previous control.
    void ctrlTabLeavesTheList()
    {
        ProgramFixture f(twoStudents());
        auto *list = ProgramFixture::child<DBGrid>(Form1, QStringLiteral("DBGrid1"));
        list->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(list->hasFocus());
        const int column = list->currentIndex().column();
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        QVERIFY(list->currentIndex().column() != column);
        QTest::keyClick(list, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex().column(), column);

        QTest::keyClick(list, Qt::Key_Tab, Qt::ControlModifier);
        QWidget *next = QApplication::focusWidget();
        QVERIFY(next && next != list && !list->isAncestorOf(next));
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);  // and back from the next control
        QCOMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(list, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QWidget *previous = QApplication::focusWidget();
        QVERIFY(previous && previous != list && previous != next && !list->isAncestorOf(previous));
        QTest::keyClick(previous, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
    }
};

TEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
