/*
 * Loads Qt's Russian texts and installs them on the application, at most once per process.
 */
#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace QtTranslation {

void installRussian(QCoreApplication &app)
{
    static bool installed = false;
    if (installed)
        return;
    // Set before the load, so a load that fails is not tried again.
    installed = true;
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

}  // namespace QtTranslation
