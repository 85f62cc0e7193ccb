#pragma once

class QCoreApplication;

namespace QtTranslation {

// Qt's own texts in Russian (qtbase_ru, from qt6-translations-l10n): the print, page-setup and file
// dialogs, and Qt's part of the Russian --help. Once per process; later calls do nothing.
void installRussian(QCoreApplication &app);

}  // namespace QtTranslation
