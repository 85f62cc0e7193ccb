#pragma once

#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/TestServer.h"

#include <QtTest>

#include <memory>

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

// An empty register on the case's engine: a database of `server`, or a new file that `file` keeps.
inline QString emptyRegister(TestServer *server, std::unique_ptr<TestDatabase> &file)
{
    QFETCH(bool, onServer);
    if (onServer)
        return server->createStudentDatabase();
    file = std::make_unique<TestDatabase>();
    return file->path();
}
