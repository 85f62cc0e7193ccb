// The windows as a screen reader hears them, through Qt's accessibility interface: every control
// has a name, no two inputs of a page share one, groups go by their own captions, the windows are
// windows, the find window's result is heard as it changes; and a keyboard user can leave the
// list, which keeps Tab for its cells, and reach every command of the print preview.
#include "report/PageView.h"
#include "report/PreviewWindow.h"
#include "tests/ModalDialogs.h"
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "ui/DBGrid.h"
#include "ui/FindWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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

// The events the program sends to assistive technology while a test watches.
QList<QPair<QObject *, QAccessible::Event>> heardEvents;

void hearEvent(QAccessibleEvent *event)
{
    heardEvents.append({event->object(), event->type()});
}

// Presses the main window's «Печать» and runs `act` on the filled preview from within its modal
// loop; the preview is closed afterwards whatever `act` did. Returns whether the preview showed.
bool inPreview(const std::function<void(PreviewWindow *)> &act)
{
    bool shown = false;
    const auto inspection = onModal<PreviewWindow>([&](PreviewWindow *preview) {
        const auto closer = qScopeGuard([preview] { preview->close(); });
        QTRY_VERIFY(preview->isFilled() && QApplication::activeModalWidget() == preview);
        shown = true;
        act(preview);
    });
    MainWindowParts::click(QStringLiteral("Button4"));
    return shown;
}

// The name a screen reader says when the widget takes the focus: that of the part that holds the
// focus within it, such as the typing box of a list box one can type into.
QString heardName(QWidget *widget)
{
    if (!widget)
        return {};
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (QAccessibleInterface *inner = iface->focusChild())
        iface = inner;
    return iface->text(QAccessible::Name);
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

    // The parents' fields of the details window are heard as those of the entry window: whose
    // they are and what they hold.
    void parentsFieldsAreNamedAlikeInBothWindows_data()
    {
        QTest::addColumn<QString>("entryControl");
        QTest::addColumn<QString>("detailsControl");
        QTest::addColumn<QString>("name");
        const QStringList captions{QStringLiteral("Фамилия"),      QStringLiteral("Имя"),
                                   QStringLiteral("Отчество"),     QStringLiteral("Год рождения"),
                                   QStringLiteral("Образование"),  QStringLiteral("Место работы"),
                                   QStringLiteral("Должность"),    QStringLiteral("Мобильный"),
                                   QStringLiteral("Домашний"),     QStringLiteral("Служебный")};
        struct Parent {
            QString whose;
            QStringList entry, details;  // in the order of the captions
        };
        const QList<Parent> parents{
            {QStringLiteral("Сведения о матери"),
             {"Edit16", "Edit17", "Edit18", "Edit19", "Edit20", "Edit21", "Edit22", "Edit23", "Edit24", "Edit25"},
             {"DBEdit14", "DBEdit15", "DBEdit16", "DBEdit17", "DBEdit18", "DBEdit19", "DBEdit20", "DBEdit22",
              "DBEdit21", "DBEdit23"}},
            {QStringLiteral("Сведения об отце"),
             {"Edit26", "Edit27", "Edit28", "Edit29", "Edit30", "Edit31", "Edit32", "Edit33", "Edit34", "Edit35"},
             {"DBEdit24", "DBEdit25", "DBEdit33", "DBEdit26", "DBEdit27", "DBEdit28", "DBEdit29", "DBEdit31",
              "DBEdit30", "DBEdit32"}}};
        for (const Parent &parent : parents) {
            for (qsizetype i = 0; i < captions.size(); ++i) {
                const QString name = QStringLiteral("%1: %2").arg(parent.whose, captions[i]);
                QTest::newRow(qPrintable(name)) << parent.entry[i] << parent.details[i] << name;
            }
        }
    }
    void parentsFieldsAreNamedAlikeInBothWindows()
    {
        QFETCH(QString, entryControl);
        QFETCH(QString, detailsControl);
        QFETCH(QString, name);
        ProgramFixture f;
        for (QWidget *control : {ProgramFixture::child(Form2, entryControl), ProgramFixture::child(Form4, detailsControl)})
            QCOMPARE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name), name);
    }

    // A group is heard by its own caption, never by that of the group around it; one without a
    // caption has no name of its own to say.
    void groupsAreNamedByTheirOwnCaption_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("name");
        QTest::newRow("student") << QStringLiteral("entry") << QStringLiteral("GroupBox8") << QStringLiteral("Сведения о студенте");
        QTest::newRow("student's phones") << QStringLiteral("entry") << QStringLiteral("GroupBox9") << QStringLiteral("Телефоны");
        QTest::newRow("mother") << QStringLiteral("entry") << QStringLiteral("GroupBox1") << QStringLiteral("Сведения о матери");
        QTest::newRow("mother, uncaptioned") << QStringLiteral("entry") << QStringLiteral("GroupBox3") << QString();
        QTest::newRow("mother's phones") << QStringLiteral("entry") << QStringLiteral("GroupBox4") << QStringLiteral("Телефоны");
        QTest::newRow("father's phones") << QStringLiteral("entry") << QStringLiteral("GroupBox6") << QStringLiteral("Телефоны");
        QTest::newRow("details, mother's phones") << QStringLiteral("details") << QStringLiteral("GroupBox3")
                                                  << QStringLiteral("Телефоны");
    }
    void groupsAreNamedByTheirOwnCaption()
    {
        QFETCH(QString, which);
        QFETCH(QString, group);
        QFETCH(QString, name);
        ProgramFixture f;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(ProgramFixture::child(window(which), group));
        QCOMPARE(int(iface->role()), int(QAccessible::Grouping));
        QCOMPARE(iface->text(QAccessible::Name), name);
    }

    // The find window's result is heard: the label keeps its name, says the result, and tells a
    // screen reader each time the result changes. Qt passes that on only while a screen reader's
    // bridge listens; test_accessibility_atspi runs this case with one.
    void theFindResultIsHeardWhenItChanges()
    {
        ProgramFixture f(twoStudents());
        ProgramFixture::child<QAction>(Form1, QStringLiteral("findAction"))->trigger();
        auto *window = Form1->findChild<FindWindow *>();
        QVERIFY(window);
        typeInto(ProgramFixture::child<QLineEdit>(window, QStringLiteral("textEdit")), QStringLiteral("Иванов"));
        auto *result = ProgramFixture::child<QLabel>(window, QStringLiteral("resultLabel"));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(result);
        heardEvents.clear();
        const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(hearEvent);
        const auto restore = qScopeGuard([previous] { QAccessible::installUpdateHandler(previous); });
        // The only student named so is found again round the list, each way.
        const QList<std::pair<QString, QString>> finds{
            {QStringLiteral("findNextButton"),
             QStringLiteral("Найдено в поле «Фамилия»\nПоиск дошёл до конца списка и продолжен с начала")},
            {QStringLiteral("findPreviousButton"),
             QStringLiteral("Найдено в поле «Фамилия»\nПоиск дошёл до начала списка и продолжен с конца")}};
        QList<int> told;  // how many times each find told that the result changed
        for (const auto &[button, text] : finds) {
            heardEvents.clear();
            QTest::mouseClick(ProgramFixture::child<QPushButton>(window, button), Qt::LeftButton);
            QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Результат поиска"));
            QCOMPARE(iface->text(QAccessible::Description), text);
            told << int(heardEvents.count(qMakePair(static_cast<QObject *>(result), QAccessible::DescriptionChanged)));
        }
        // Where the bridge was asked for, it must have listened.
        if (!QAccessible::isActive() && !qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            QSKIP("no screen reader's bridge listens here");
        for (int times : told)
            QVERIFY(times > 0);
    }

    // The preview's boxes and its pages are heard by what they hold.
    void previewBoxesAreNamed()
    {
        ProgramFixture f(twoStudents());
        QVERIFY(inPreview([](PreviewWindow *preview) {
            const QList<std::pair<QString, QString>> names{{QStringLiteral("ZoomBox"), QStringLiteral("Масштаб")},
                                                           {QStringLiteral("PageBox"), QStringLiteral("Номер страницы")},
                                                           {QStringLiteral("FindText"), QStringLiteral("Найти")}};
            for (const auto &[box, name] : names)
                QCOMPARE(heardName(ProgramFixture::child(preview, box)), name);
            QCOMPARE(heardName(preview->findChild<PageView *>()), QStringLiteral("Страницы отчёта"));
        }));
    }

    // Every command of the preview is reached by Tab, heard by its name and pressed with Space; the zoom list's fits
    // are chosen with the arrow keys; Ctrl+W closes the window.
    void previewIsDrivenByKeyboard()
    {
        ProgramFixture f(twoStudents());
        QVERIFY(inPreview([](PreviewWindow *preview) {
            const QStringList commands{QStringLiteral("Печать"),           QStringLiteral("Масштаб"),
                                       QStringLiteral("Структура отчёта"), QStringLiteral("Эскизы страниц"),
                                       QStringLiteral("Параметры страницы"), QStringLiteral("Закрыть")};
            // Round the window once from where the focus is.
            QHash<QString, QWidget *> reached;
            QWidget *start = QApplication::focusWidget();
            QVERIFY(start);
            QWidget *focused = start;
            do {
                reached.insert(heardName(focused), focused);
                QTest::keyClick(focused, Qt::Key_Tab);
                focused = QApplication::focusWidget();
            } while (focused && focused != start && reached.size() < 40);
            QVERIFY2(!reached.contains(QString()), "a control without a name");
            for (const QString &command : commands)
                QVERIFY2(reached.contains(command), qPrintable(command));

            auto *thumbnails = ProgramFixture::child<QDockWidget>(preview, QStringLiteral("ThumbnailsPanel"));
            QWidget *thumbnailsButton = reached.value(QStringLiteral("Эскизы страниц"));
            thumbnailsButton->setFocus(Qt::TabFocusReason);
            QTest::keyClick(thumbnailsButton, Qt::Key_Space);
            QVERIFY(thumbnails->isVisible());

            auto *zoomBox = ProgramFixture::child<QComboBox>(preview, QStringLiteral("ZoomBox"));
            auto *view = preview->findChild<PageView *>();
            zoomBox->setFocus(Qt::TabFocusReason);
            while (zoomBox->currentIndex() < zoomBox->count() - 1)
                QTest::keyClick(zoomBox, Qt::Key_Down);
            QCOMPARE(view->fit(), PageView::Fit::WholePage);
            QTest::keyClick(zoomBox, Qt::Key_Up);
            QCOMPARE(view->fit(), PageView::Fit::PageWidth);

            QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
            QVERIFY(!preview->isVisible());
        }));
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
