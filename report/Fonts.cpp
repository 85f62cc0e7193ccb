/*
 * Registers two fallback families for each of two face names, the preferred one first; the
 * static's initialiser runs once, so later calls add no duplicates.
 */
#include "report/Fonts.h"

#include <QFont>
#include <QStringList>

namespace Fonts {

void installSubstitutes()
{
    static const bool installed = [] {
        const QStringList cyrillicSans{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
        QFont::insertSubstitutions(QStringLiteral("Arial"), cyrillicSans);
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), cyrillicSans);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace Fonts
