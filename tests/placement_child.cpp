// Opens every window of the program on whatever screen the platform gives it and prints where each
// one came to rest, a line each: object name, moment ("shown", or "restored" after a maximise),
// frame and the screen's available area as "x y width height". The main window's first, then the
// details, entry and preview windows and whatever each «Сервис» item opens, each closed again.
// With --maximise-and-restore, the main and details windows are maximised and restored instead.
#include "tests/ProgramFixture.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"

#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <QWindow>

namespace {

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

void print(QWidget *window, const char *moment)
{
    const QString name = window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                        : window->objectName();
    QTextStream(stdout) << name << '\t' << moment << '\t' << rectText(window->windowHandle()->frameGeometry()) << '\t'
                        << rectText(window->screen()->availableGeometry()) << Qt::endl;
}

constexpr int tickMs = 20;
constexpr int stillTicks = 10;  // longer than the program takes to place a window once framed

// Whether the window is on screen and its frame has stopped moving: a window manager places and
// frames a window a while after it is mapped.
bool settled(QWidget *window, QRect &last, int &stableTicks)
{
    // The window's own reading of its frame: the widget's copy can lag behind it.
    const QWindow *handle = window->windowHandle();
    if (!handle || !handle->isExposed())
        return false;
    stableTicks = handle->frameGeometry() == last ? stableTicks + 1 : 0;
    last = handle->frameGeometry();
    return stableTicks >= stillTicks;
}

void waitUntilSettled(QWidget *window)
{
    QRect last;
    int stableTicks = 0;
    const auto still = [&] {
        QTest::qWait(tickMs);
        return settled(window, last, stableTicks);
    };
    if (!QTest::qWaitFor(still, 10000))
        qFatal("%s did not settle", qPrintable(window->objectName()));
}

// Prints every window but the main one that shows, modal or not, once it has settled, and closes it.
class WindowCatcher : public QObject {
public:
    WindowCatcher()
    {
        m_timer.setInterval(tickMs);
        connect(&m_timer, &QTimer::timeout, this, &WindowCatcher::poll);
        m_timer.start();
    }
    int caught() const { return m_caught; }

private:
    void poll()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            const bool aWindow = window->windowType() == Qt::Window || window->windowType() == Qt::Dialog;
            if (window == Form1 || !aWindow || !window->isVisible() || qobject_cast<QMessageBox *>(window))
                continue;
            Watch &watch = m_watched[window];
            if (!settled(window, watch.last, watch.stableTicks))
                continue;
            print(window, "shown");
            m_watched.remove(window);
            ++m_caught;
            window->close();
        }
    }

    struct Watch {
        QRect last;
        int stableTicks = 0;
    };
    QTimer m_timer;
    QHash<QWidget *, Watch> m_watched;
    int m_caught = 0;
};

// Runs `open` and waits until the catcher has printed and closed what it opened.
void openAndCatch(WindowCatcher &catcher, const std::function<void()> &open)
{
    const int before = catcher.caught();
    open();
    // A window opened without a modal loop of its own is caught meanwhile.
    if (!QTest::qWaitFor([&] { return catcher.caught() > before; }, 3000))
        qFatal("nothing opened");
}

QAction *menuAction(const QString &text)
{
    for (QAction *action : Form1->findChildren<QAction *>())
        if (action->text().remove(u'&') == text)
            return action;
    qFatal("no menu item %s", qPrintable(text));
}

void maximiseAndRestore(QWidget *window)
{
    window->showMaximized();
    if (!QTest::qWaitFor([window] { return window->isMaximized(); }))
        qFatal("%s did not maximise", qPrintable(window->objectName()));
    waitUntilSettled(window);
    window->showNormal();
    waitUntilSettled(window);
    print(window, "restored");
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ProgramFixture program({{{QStringLiteral("ФамилияСТ"), QStringLiteral("Иванов")}}});
    waitUntilSettled(Form1);
    print(Form1, "shown");
    if (app.arguments().contains(QStringLiteral("--maximise-and-restore"))) {
        maximiseAndRestore(Form1);
        Form4->show();
        waitUntilSettled(Form4);
        print(Form4, "shown");
        maximiseAndRestore(Form4);
        return 0;
    }
    WindowCatcher catcher;
    openAndCatch(catcher, [] { MainWindowParts::click(QStringLiteral("Button1")); });
    openAndCatch(catcher, [] { menuAction(QStringLiteral("Создать"))->trigger(); });
    openAndCatch(catcher, [] { MainWindowParts::click(QStringLiteral("Button4")); });
    QMenu *service = nullptr;
    for (QMenu *menu : Form1->menuBar()->findChildren<QMenu *>())
        if (menu->title().remove(u'&') == QStringLiteral("Сервис"))
            service = menu;
    if (!service)
        qFatal("no menu Сервис");
    // Every item opens a window but the one that orders the list.
    for (QAction *action : service->actions())
        if (!action->isSeparator() && action->objectName() != QStringLiteral("orderByColumnAction"))
            openAndCatch(catcher, [action] { action->trigger(); });
    return 0;
}
