#pragma once

#include "tests/BuildFolders.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// How a run of a program ended.
struct ToolRun {
    int exitCode;  // -1: it crashed or was killed after a minute
    QString out;
    QString err;
    qint64 milliseconds;
};

// Runs `program` in `folder` with `environment` and waits for its end, a minute at most.
inline ToolRun runProgram(const QString &program, const QString &folder, const QStringList &arguments,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    return {finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()),
            timer.elapsed()};
}

// Runs anketa-db itself in `folder`: what it, or a library inside it, prints is all there.
inline ToolRun runTool(const QString &folder, const QStringList &arguments)
{
    return runProgram(builtProgram(QStringLiteral("anketa-db")), folder, arguments);
}
