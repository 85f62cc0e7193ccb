#pragma once

#include "tests/BuildFolders.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// How a run of a program ended.
struct ToolRun {
    int exitCode;  // -1: it crashed or was killed after a minute
    QString out;
    QString err;
    qint64 milliseconds;
};

// Runs `program` in `folder` (empty: this one) with `environment` and waits for its end, a minute
// at most. Given `input`, the program reads it on its standard input and then its end.
inline ToolRun runProgram(const QString &program, const QString &folder, const QStringList &arguments,
                          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                          const QByteArray &input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    const bool finished = process.waitForFinished(60000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    return {finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()),
            timer.elapsed()};
}

// The text pdftotext reads from the PDF at `path`, `options` (-layout, say) given before it; qFatal
// when it fails.
inline QString pdfText(const QString &path, const QStringList &options = {})
{
    const ToolRun run = runProgram(QStringLiteral("pdftotext"), QString(), options + QStringList{path, QStringLiteral("-")});
    if (run.exitCode != 0)
        qFatal("pdftotext failed on %s: %s", qPrintable(path), qPrintable(run.err));
    return run.out;
}

// Runs anketa-db itself in `folder`, `input` on its standard input: what it, or a library inside
// it, prints is all there.
inline ToolRun runTool(const QString &folder, const QStringList &arguments, const QByteArray &input = {})
{
    return runProgram(builtProgram(QStringLiteral("anketa-db")), folder, arguments,
                      QProcessEnvironment::systemEnvironment(), input);
}

// Runs anketa-db in `folder`, its output dropped, and returns the most memory it held resident in
// KiB, as the kernel counted it for that process alone; -1 when it failed. The count starts from
// what this process held when it started the tool: compare two runs, not one against a figure.
inline long peakMemoryOfTool(const QString &folder, const QStringList &arguments)
{
    const QByteArray program = QFile::encodeName(builtProgram(QStringLiteral("anketa-db")));
    const QByteArray where = QFile::encodeName(folder);
    std::vector<QByteArray> words{program};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nowhere = ::open("/dev/null", O_WRONLY);
        if (nowhere >= 0 && ::dup2(nowhere, STDOUT_FILENO) >= 0 && ::chdir(where.constData()) == 0)
            ::execv(program.constData(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}
