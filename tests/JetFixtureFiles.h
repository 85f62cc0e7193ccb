#pragma once

#include <QDir>
#include <QString>

// The Jet test files come from the folder named by ANKETA_JET_FIXTURES, or else from
// shared/fixtures/jet in the shared folder beside the checkout at `sourceFolder`.
inline QString jetFixtureFolder(const QString &sourceFolder)
{
    const QString named = qEnvironmentVariable("ANKETA_JET_FIXTURES");
    return named.isEmpty() ? QDir::cleanPath(sourceFolder + QStringLiteral("/../shared/fixtures/jet")) : named;
}

inline QString jetFile(const QString &sourceFolder, const QString &name)
{
    return jetFixtureFolder(sourceFolder) + u'/' + name;
}
