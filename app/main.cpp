#include "app/CommandLine.h"
#include "app/Startup.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // --help and --version print and end before any window: they must work without a display.
    if (CommandLine::asksOnlyForText(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const CommandLine::Options options = CommandLine::parse(app);
    // The windows belong to the menu entry and show its icon (once installed).
    QGuiApplication::setDesktopFileName(QStringLiteral(ANKETA_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("anketa")));
    Startup::prepareApplication(app);
    return Startup::run(app, options);
}
