#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// An X display of a test's own (Xvfb, Unix socket only) with a window manager (openbox) on it, so
// that windows get frames and are maximised and restored as on a desktop. Run as "nobody" when the
// test runs as root; stopped when it goes.
class VirtualDisplay {
public:
    // What is missing to start one, or empty.
    static QString missingPrograms()
    {
        for (const QString &name : {QStringLiteral("Xvfb"), QStringLiteral("openbox")})
            if (QStandardPaths::findExecutable(name).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/setup.sh installs xvfb and openbox)").arg(name);
        return {};
    }

    // Starts the display with one screen of `size`; qFatal when it does not come up.
    explicit VirtualDisplay(QSize size)
    {
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            if (!nobody || chown(QFile::encodeName(m_folder.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                qFatal("the display's folder cannot be given to \"nobody\"");
        }
        // -displayfd writes the number of a free display once the server listens.
        start(m_server, QStringLiteral("Xvfb"),
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
               QStringLiteral("-screen"), QStringLiteral("0"),
               QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
        if (!QTest::qWaitFor([this] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }, 20000)
            || !m_server.canReadLine())
            qFatal("Xvfb did not start: %s", m_server.readAllStandardError().constData());
        m_display = u':' + QString::fromLatin1(m_server.readLine().trimmed());
        // openbox runs its start-up command once it manages the screen.
        const QString ready = m_folder.filePath(QStringLiteral("ready"));
        QProcessEnvironment managers = environment();
        managers.insert(QStringLiteral("HOME"), m_folder.path());  // for its settings, when it looks
        m_manager.setProcessEnvironment(managers);
        start(m_manager, QStringLiteral("openbox"), {QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        if (!QTest::qWaitFor([&ready] { return QFileInfo::exists(ready); }, 20000))
            qFatal("openbox did not start: %s", m_manager.readAllStandardError().constData());
    }

    ~VirtualDisplay()
    {
        for (QProcess *process : {&m_manager, &m_server}) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    // A client's environment: the system's, on this display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        return environment;
    }

private:
    void start(QProcess &process, const QString &program, const QStringList &arguments)
    {
        process.setWorkingDirectory(m_folder.path());
        // setpriv, unlike runuser, stays no process of its own that a stop would have to wait for.
        if (geteuid() == 0)
            process.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                      QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                              + arguments);
        else
            process.start(program, arguments);
    }

    QTemporaryDir m_folder;
    QProcess m_server;
    QProcess m_manager;
    QString m_display;
};
