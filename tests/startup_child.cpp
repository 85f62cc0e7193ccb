// Runs the program's real start-up with its command line, answering every message box,
// closing the main window as soon as it shows (with the details window open, which must not keep
// the program running), and printing what the boxes said.
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "tests/ModalBoxes.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const CommandLine::Options options = CommandLine::parse(app);
    Startup::prepareApplication(app);
    ModalBoxes boxes;
    QTimer closer;
    QString title;
    QObject::connect(&closer, &QTimer::timeout, [&title] {
        if (Form1 && Form1->isVisible() && !QApplication::activeModalWidget()) {
            title = Form1->windowTitle();
            Form4->show();
            Form1->close();
        }
    });
    closer.start(20);
    const int code = Startup::run(app, options);
    QTextStream out(stdout);
    if (!title.isEmpty())
        QTextStream(stderr) << "main window: " << title << '\n';
    for (const auto &box : boxes.seen())
        out << box.caption << '\t' << int(box.icon) << '\t' << QString(box.text).replace(u'\n', u'|') << '\n';
    return code;
}
