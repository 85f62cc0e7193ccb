#pragma once

#include "tests/JetFixtureFiles.h"

#include <QFileInfo>
#include <QString>
#include <QtTest>

// A Jet test file, the source folder taken from ANKETA_SOURCE_DIR as the tests are run with it.
inline QString jetFile(const QString &name)
{
    return jetFile(qEnvironmentVariable("ANKETA_SOURCE_DIR"), name);
}

inline bool jetFixturesPresent()
{
    return QFileInfo::exists(jetFile(QStringLiteral("V2000_test.mdb")));
}

// Skips the test (from the test or its _data function) when the Jet test files are not there.
#define REQUIRE_JET_FIXTURES()                                                                                         \
    do {                                                                                                               \
        if (!jetFixturesPresent())                                                                                     \
            QSKIP(qPrintable(QStringLiteral("The Jet test files (V2000_test.mdb and others) are not in %1: set "       \
                                            "ANKETA_JET_FIXTURES to their folder, or put them in shared/fixtures/jet " \
                                            "beside the checkout")                                                     \
                                 .arg(jetFixtureFolder(qEnvironmentVariable("ANKETA_SOURCE_DIR")))));                  \
    } while (false)
