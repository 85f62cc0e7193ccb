/*
 * Builds and finds the names of originals kept in the register's own folder; the pattern in
 * `beside` must keep matching what `name` builds.
 */
#include "records/copies/KeptOriginals.h"

#include "records/files/PrivateFiles.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace KeptOriginals {

namespace {

// The dot comes with the suffix, so a register without one gets a name that ends at the bracket.
QString suffixOf(const QFileInfo &info)
{
    return info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
}

}  // namespace

QString name(const QString &registerPath, const QString &stamp, int number)
{
    const QFileInfo info(registerPath);
    const QString count = number == 1 ? QString() : QStringLiteral(", %1").arg(number);
    return QStringLiteral("%1 (до импорта %2%3)%4").arg(info.completeBaseName(), stamp, count, suffixOf(info));
}

QStringList beside(const QString &registerPath)
{
    const QFileInfo info(registerPath);
    // Both parts are escaped, so a dot or bracket in the register's name matches only itself.
    const QRegularExpression kept(QStringLiteral("^%1 \\(до импорта \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d(, \\d+)?\\)%2$")
                                      .arg(QRegularExpression::escape(info.completeBaseName()),
                                           QRegularExpression::escape(suffixOf(info))));
    const FolderHandle folder = FolderHandle::holding(info.absoluteFilePath());
    QStringList names = folder.fileNames().filter(kept);
    // Within one stamp the unnumbered name comes first, as ")" sorts before ",".
    names.sort();  // the stamp orders them by time
    QStringList paths;
    for (const QString &name : names)
        paths << folder.filePath(name);
    return paths;
}

}  // namespace KeptOriginals
