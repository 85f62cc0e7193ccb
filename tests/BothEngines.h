#pragma once

#include "tests/TestMain.h"
#include "tests/TestServer.h"

#include <QtTest>

// The column "onServer" of a case run on a file and on a server.
inline void addEngineRows()
{
    QTest::addColumn<bool>("onServer");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

// Skips a case on the server where the server programs are missing (`server` is then null).
#define REQUIRE_ENGINE(server)                                                                                        \
    do {                                                                                                               \
        QFETCH(bool, onServer);                                                                                        \
        if (onServer && !(server))                                                                                     \
            SKIP_WITHOUT_FIXTURE(qPrintable(TestServer::missingPrograms()));                                          \
    } while (false)
