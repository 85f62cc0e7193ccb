/*
 * Brings up the main window on a temporary database and offers helpers to drive it, to run
 * start-up in a child process and to check how windows look and resize. The constructor fills the
 * database, lets `prepare` alter it, and only then enters its folder and creates the program's
 * instances. The helpers in MainWindowParts reach those instances through the globals Form1 and
 * DataModule3, so they need a living ProgramFixture.
 */
#include "tests/ProgramFixture.h"

#include "app/Startup.h"
#include "records/Unit3.h"
#include "tests/ToolProcess.h"
#include "ui/DBGrid.h"
#include "ui/Unit1.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

ProgramFixture::ProgramFixture(const QList<Student> &students, const std::function<void(TestDatabase &)> &prepare)
{
    // The program's faces, translation and number format, so that windows look as the user sees them.
    static const bool prepared = (Startup::prepareApplication(*qApp), true);
    Q_UNUSED(prepared);
    // keys[i] is the key of students[i]; rows that `prepare` adds are not in the list.
    for (const Student &student : students)
        keys << db.insert(student);
    if (prepare)
        prepare(db);
    // createInstances() is given no path, so the folder with the database has to be the current
    // one before it runs.
    m_cwd = std::make_unique<WorkingDirectory>(db.folder());
    Startup::createInstances();
    Form1->show();
    QApplication::setActiveWindow(Form1);
    if (!QTest::qWaitForWindowExposed(Form1))
        qFatal("main window not shown");
    // Every change of the list, whoever makes it, keeps to the model contract the views rely on.
    QAbstractItemModel *list = MainWindowParts::grid()->model();
    // The tester belongs to the model it watches and is deleted along with it.
    new QAbstractItemModelTester(list, QAbstractItemModelTester::FailureReportingMode::QtTest, list);
}

ProgramFixture::~ProgramFixture()
{
    // This body runs before any member goes, so the windows are closed while the database and
    // working folder still stand; then m_cwd, declared last, goes first and `db` last.
    Startup::destroyInstances();
}

QString startupChildPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/startup_child");
}

namespace MainWindowParts {

TableDataSet &table()
{
    return DataModule3->TInfSt;
}

DBGrid *grid()
{
    return ProgramFixture::child<DBGrid>(Form1, QStringLiteral("DBGrid1"));
}

QString current(const QString &field)
{
    return table().fieldAsText(field);
}

void click(const QString &button)
{
    QTest::mouseClick(ProgramFixture::child<QPushButton>(Form1, button), Qt::LeftButton);
}

}  // namespace MainWindowParts

StartupRun runStartupChild(const QString &folder, const QStringList &arguments, const QProcessEnvironment &environment,
                           const QString &program)
{
    const ToolRun run = runProgram(program, folder, arguments, environment);
    return {run.exitCode, run.out.split(u'\n', Qt::SkipEmptyParts), run.err};
}

void verifyOneCriticalBox(const QStringList &boxes, const QString &caption, const QString &text)
{
    // A failed QCOMPARE returns from this function, which protects boxes[0] below; the calling
    // test itself carries on.
    QCOMPARE(boxes.size(), 1);
    const QStringList parts = boxes[0].split(u'\t');
    QCOMPARE(parts[0], caption);
    QCOMPARE(parts[1].toInt(), int(QMessageBox::Critical));
    QVERIFY2(parts[2].contains(text), qPrintable(parts[2]));
}

void typeText(QWidget *widget, const QString &text)
{
    for (QChar ch : text) {
        // Qt's key codes for letters and digits equal the upper-case character: "a" gives 0x41,
        // Qt::Key_A. The text sent along keeps the original case, and that is what an edit box
        // inserts.
        const auto key = ch.isLetterOrNumber() ? Qt::Key(ch.toUpper().unicode()) : Qt::Key(ch.unicode());
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(ch), Qt::NoModifier);
    }
}

void typeInto(QWidget *widget, const QString &text)
{
    widget->setFocus(Qt::OtherFocusReason);
    typeText(widget, text);
}

bool showsItsStart(QLineEdit *edit)
{
    // Compares pictures: one as the box stands, one with the cursor moved to 0, which scrolls the
    // text to its start. The cursor position is put back afterwards, though a selection is not.
    const QImage shown = edit->grab().toImage();
    const int cursor = edit->cursorPosition();
    edit->setCursorPosition(0);
    const QImage start = edit->grab().toImage();
    edit->setCursorPosition(cursor);
    return shown == start;
}

void verifyMaximisesWithAFixedBorder(QWidget *window, QSize designed)
{
    QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    QCOMPARE(window->size(), designed);
    QCOMPARE(window->minimumSize(), designed);
    // A window manager offers to maximise only a window that may grow.
    QVERIFY(window->maximumWidth() > designed.width() && window->maximumHeight() > designed.height());
    // Geometry is relative to the parent, so a control that keeps its place in a growing window
    // compares equal.
    QHash<QWidget *, QRect> places;
    for (QWidget *control : window->findChildren<QWidget *>())
        if (!qobject_cast<QMainWindow *>(control->parentWidget()))  // but a main window's own parts
            places.insert(control, control->geometry());
    window->showMaximized();
    QTRY_VERIFY(window->isMaximized());
    for (auto place = places.cbegin(); place != places.cend(); ++place)
        QVERIFY2(place.key()->geometry() == place.value(), qPrintable(place.key()->objectName()));
    window->showNormal();
    QTRY_COMPARE(window->size(), designed);
    // The maximum size allows this growth, so the window itself has to undo it: designed at 600 x
    // 400, it is asked for 640 x 430 and must come back to 600 x 400. The check retries because
    // that may take a turn of the event loop.
    window->resize(designed + QSize(40, 30));  // as a drag of the border would
    QTRY_COMPARE(window->size(), designed);
}
