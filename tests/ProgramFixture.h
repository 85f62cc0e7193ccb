#pragma once

#include "tests/ModalBoxes.h"
#include "tests/TestDatabase.h"

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DBGrid;
class QWidget;
class TableDataSet;

// The program's windows and store created as start-up creates them, on a database of the given
// students, in a temporary working folder; destroyed as the program's end destroys them.
class ProgramFixture {
public:
    using Student = QList<QPair<QString, QString>>;

    // `prepare` changes the database file before start-up opens it.
    explicit ProgramFixture(const QList<Student> &students = {},
                            const std::function<void(TestDatabase &)> &prepare = {});
    ~ProgramFixture();

    TestDatabase db;
    QList<qint64> keys;
    ModalBoxes boxes;

    template <typename T = QWidget>
    static T *child(QWidget *window, const QString &name)
    {
        T *found = window->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

private:
    std::unique_ptr<WorkingDirectory> m_cwd;
};

// The main window's parts that tests drive, for a test file that says `using namespace MainWindowParts`.
namespace MainWindowParts {
TableDataSet &table();  // the student table the main window shows
DBGrid *grid();         // its list
// A field of the table's current record, as the window shows it.
QString current(const QString &field = QStringLiteral("ФамилияСТ"));
void click(const QString &button);  // a push button of the main window, by its name
}  // namespace MainWindowParts

// How a run of startup_child ended: its exit code, the boxes it showed (one line each: caption, icon and
// text, tab-separated) and what it printed to stderr.
struct StartupRun {
    int exitCode;  // -1: it crashed or was killed after a minute
    QStringList boxes;
    QString err;
};

QString startupChildPath();
// Runs the program's start-up (startup_child, or `program`, a copy of it) in `folder`.
StartupRun runStartupChild(const QString &folder, const QStringList &arguments = {},
                           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                           const QString &program = startupChildPath());
// Checks that the start-up showed one critical box with this caption and a text that contains `text`.
void verifyOneCriticalBox(const QStringList &boxes, const QString &caption, const QString &text);

// QTest::keyClicks knows only ASCII; these type any text, one key press per character.
void typeText(QWidget *widget, const QString &text);
void typeInto(QWidget *widget, const QString &text);  // focuses the widget first

// A shown window with a fixed border that maximises: maximised, its controls stay where they were;
// otherwise it keeps its designed size, whatever a drag of the border asks for.
void verifyMaximisesWithAFixedBorder(QWidget *window, QSize designed);

class QLineEdit;
// Whether the box draws the start of its text (it is drawn as with the cursor at the start).
bool showsItsStart(QLineEdit *edit);
