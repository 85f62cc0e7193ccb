#pragma once

#include "tests/BuildFolders.h"
#include "tests/ToolProcess.h"

#include <QProcess>
#include <QtTest>

#include <unistd.h>

// Another account for the attacks a member of the register's group could mount: the tests run as
// root in CI, and `nobody` owns nothing here.
inline const QString otherAccount = QStringLiteral("nobody");

#define REQUIRE_OTHER_ACCOUNT()                                                                    \
    do {                                                                                           \
        if (::geteuid() != 0)                                                                      \
            QSKIP("acting as a second account (runuser -u nobody) needs the test to run as root"); \
    } while (false)

// Runs `command` with `arguments` as the other account, in `folder`.
inline ToolRun asOtherAccount(const QString &folder, const QString &command, const QStringList &arguments)
{
    return runProgram(QStringLiteral("runuser"), folder,
                      QStringList{QStringLiteral("-u"), otherAccount, QStringLiteral("--"), command} + arguments);
}

// The other account watching `folder` for a new name that starts with `prefix`, to swap it the
// moment it appears for a link to `target` (`mode` "link") or for a file of its own ("file").
class NameSwapper {
public:
    NameSwapper(const QString &folder, const QString &prefix, const QString &mode, const QString &target)
    {
        m_process.start(QStringLiteral("runuser"), {QStringLiteral("-u"), otherAccount, QStringLiteral("--"),
                                                    builtProgram(QStringLiteral("tests/name_swapper")), folder, prefix, mode, target});
        if (!m_process.waitForReadyRead(10000) || !m_process.readLine().startsWith("ready"))
            qFatal("the name swapper did not start: %s", m_process.readAllStandardError().constData());
    }
    ~NameSwapper()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Whether it swapped a name; waits for it, half a minute at most.
    bool swapped()
    {
        return m_process.waitForFinished(35000) && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};
