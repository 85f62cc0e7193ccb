#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QtTest>

// The Jet test files come from the folder named by ANKETA_JET_FIXTURES, or else from
// shared/fixtures/jet in the shared folder beside the checkout.
inline QString jetFixtureFolder()
{
    const QString named = qEnvironmentVariable("ANKETA_JET_FIXTURES");
    return named.isEmpty() ? QDir::cleanPath(qEnvironmentVariable("ANKETA_SOURCE_DIR") + QStringLiteral("/../shared/fixtures/jet"))
                           : named;
}

inline QString jetFile(const QString &name)
{
    return jetFixtureFolder() + u'/' + name;
}

inline bool jetFixturesPresent()
{
    return QFileInfo::exists(jetFile(QStringLiteral("V2000_test.mdb")));
}

// Skips the test (from the test or its _data function) when the Jet test files are not there.
#define REQUIRE_JET_FIXTURES()                                                                                     \
    do {                                                                                                           \
        if (!jetFixturesPresent())                                                                                 \
            QSKIP(qPrintable(QStringLiteral("The Jet test files (V2000_test.mdb and others) are not in %1: set "      \
                                            "ANKETA_JET_FIXTURES to their folder, or put them in shared/fixtures/jet " \
                                            "beside the checkout")                                                  \
                                 .arg(jetFixtureFolder())));                                                        \
    } while (false)
