#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

// How a run of the anketa-db program ended.
struct ToolRun {
    int exitCode;  // -1: it crashed or was killed after a minute
    QString out;
    QString err;
    qint64 milliseconds;
};

// Runs anketa-db itself in `folder`: what it, or a library inside it, prints is all there.
inline ToolRun runTool(const QString &folder, const QStringList &arguments)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    QElapsedTimer timer;
    timer.start();
    tool.start(qEnvironmentVariable("ANKETA_BINARY_DIR") + QStringLiteral("/anketa-db"), arguments);
    const bool finished = tool.waitForFinished(60000);
    if (!finished) {
        tool.kill();
        tool.waitForFinished();
    }
    return {finished && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError()), timer.elapsed()};
}
