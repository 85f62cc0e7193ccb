#include "app/CommandLine.h"
#include "app/GraphicalSession.h"
#include "app/Startup.h"
#include "records/ProcessMessages.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // --help and --version print and end before any window: they must work without a display.
    if (CommandLine::asksOnlyForText(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ProcessMessages::quietUnsetRuntimeFolder();
    GraphicalSession::expect();
    QApplication app(argc, argv);
    GraphicalSession::started();
    const CommandLine::Options options = CommandLine::parse(app);
    // The windows belong to the menu entry and show its icon (once installed).
    QGuiApplication::setDesktopFileName(QStringLiteral(ANKETA_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("anketa")));
    Startup::prepareApplication(app);
    return Startup::run(app, options);
}
