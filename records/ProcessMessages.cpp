/*
 * Filters one Qt warning out of the message stream and tells whether the user reads Russian.
 */
#include "records/ProcessMessages.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ProcessMessages {

namespace {

QtMessageHandler passOn = nullptr;

void dropRuntimeFolderNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    passOn(type, context, message);
}

}  // namespace

void quietUnsetRuntimeFolder()
{
    // The handler in force until now is kept for passing messages on. A second call would store
    // the filter itself, which would then call itself without end.
    passOn = qInstallMessageHandler(dropRuntimeFolderNotice);
}

bool userLocaleIsRussian()
{
    const QStringList languages = QLocale::system().uiLanguages();
    return !languages.isEmpty() && QLocale(languages.constFirst()).language() == QLocale::Russian;
}

}  // namespace ProcessMessages
