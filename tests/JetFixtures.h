#pragma once

#include "tests/BuildFolders.h"
#include "tests/JetFixtureFiles.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QFileInfo>
#include <QString>
#include <QtTest>

// A Jet test file, found from the checkout the tests were built from.
inline QString jetFile(const QString &name)
{
    return jetFile(sourceFolder(), name);
}

// A Jet 3 file cut short (the first 46 pages of V1997_test.mdb), on which the library loops
// until it is stopped.
inline QByteArray loopingJet()
{
    return contentOf(jetFile(QStringLiteral("V1997_test.mdb"))).left(46 * 2048);
}

inline bool jetFixturesPresent()
{
    return QFileInfo::exists(jetFile(QStringLiteral("V2000_test.mdb")));
}

// Skips the test (from the test or its _data function) when the Jet test files are not there.
#define REQUIRE_JET_FIXTURES()                                                                                         \
    do {                                                                                                               \
        if (!jetFixturesPresent())                                                                                     \
            SKIP_WITHOUT_FIXTURE(qPrintable(                                                                           \
                QStringLiteral("The Jet test files (V2000_test.mdb and others) are not in %1: set "                    \
                               "ANKETA_JET_FIXTURES to their folder, or put them in shared/fixtures/jet "              \
                               "beside the checkout")                                                                  \
                    .arg(jetFixtureFolder(sourceFolder()))));                                                          \
    } while (false)
