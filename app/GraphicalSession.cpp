/*
 * Swaps Qt's message handler while the application object is being built: platform lines are
 * queued, a fatal message ends the process, others go straight through. expect() must come before
 * started(), which puts the earlier handler back and replays the queue through it.
 */
#include "app/GraphicalSession.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace GraphicalSession {

namespace {

struct HeldMessage {
    QtMsgType type;
    // Its own copy, since the context's pointer need not outlive the handler call.
    QByteArray category;
    QString text;
};

QtMessageHandler passOn = nullptr;
QList<HeldMessage> held;

void whileStarting(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fputs("anketa: нет графического сеанса (дисплея X11 или Wayland): окна программы открываются "
                   "только на рабочем столе; без него, например через ssh, работает anketa-db.\n",
                   stderr);
        std::fflush(stderr);
        // Nothing of the half-made application may run its destructors.
        std::_Exit(1);
    }
    const QByteArray category(context.category ? context.category : "");
    if (!category.startsWith("qt.qpa.")) {
        passOn(type, context, message);
        return;
    }
    held.append({type, category, message});
}

}  // namespace

void expect()
{
    passOn = qInstallMessageHandler(whileStarting);
}

void started()
{
    // Restored before the replay, so that replayed lines are not queued again.
    qInstallMessageHandler(passOn);
    for (const HeldMessage &message : std::as_const(held)) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        passOn(message.type, context, message.text);
    }
    held.clear();
}

}  // namespace GraphicalSession
