/*
 * Moves the calling thread into a fresh network namespace, starts a TestServer there, and cuts or
 * restores its traffic by adding or deleting one nftables table. The programs run here inherit the
 * namespace of the thread that starts them, so the methods have to be called on the thread that
 * made the object. unavailable() tries the same kind of set-up in a child beforehand, because a
 * failure in the fixture proper ends the test program through qFatal.
 */
#include "tests/SilentNetwork.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// silence() adds the table under this name, and both speak() and the child of silenceFor() delete
// it by the same name.
const QString tableName = QStringLiteral("anketa_silent_network");

// Runs `program` with `arguments`, `input` on its standard input; its output when it fails.
std::optional<QString> failureOfRun(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("%1 does not start").arg(program);
    process.write(input);
    // nft reads its script from standard input up to the end, so without this it would wait for
    // more until the timeout.
    process.closeWriteChannel();
    // A program that fails without printing gives an empty string, which is still a failure:
    // callers test whether there is a value, not whether it is empty. One that is still running
    // after 30 seconds is killed when `process` goes.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAll()).trimmed();
    return std::nullopt;
}

}  // namespace

QString SilentNetwork::unavailable()
{
    if (geteuid() != 0)
        return QStringLiteral("a silent network needs root (a network namespace of the test's own and nftables "
                              "rules in it); run the test as root");
    if (QStandardPaths::findExecutable(QStringLiteral("nft"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty())
        return QStringLiteral("nft is not installed (package nftables; scripts/setup.sh installs it)");
    // What the fixture does, tried in a namespace of a child's own.
    if (const std::optional<QString> failure = failureOfRun(
            QStringLiteral("unshare"),
            {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("ip link set lo up && nft add table inet probe && nft 'add chain inet probe input "
                            "{ type filter hook input priority 0 ; }' && nft add rule inet probe input tcp dport 1 drop")}))
        return QStringLiteral("a network namespace with nftables rules cannot be made here (CAP_SYS_ADMIN and "
                              "CAP_NET_ADMIN are needed): %1")
            .arg(*failure);
    return {};
}

SilentNetwork::SilentNetwork()
{
    // A namespace belongs to a thread, hence thread-self. The open descriptor is what setns()
    // needs for the way back, and O_CLOEXEC keeps it out of the programs started here.
    m_home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_home < 0)
        qFatal("cannot open this thread's network namespace");
    // This thread only: the threads started before keep the machine's network.
    if (unshare(CLONE_NEWNET) != 0)
        qFatal("cannot make a network namespace: %s", strerror(errno));
    // A new namespace starts with its loopback down, and the server could not be reached on it.
    if (const std::optional<QString> failure = failureOfRun(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"),
                                                                                   QStringLiteral("lo"), QStringLiteral("up")}))
        qFatal("cannot bring the namespace's loopback up: %s", qPrintable(*failure));
    // Made only now, so that the server's process is born inside the namespace.
    m_server = std::make_unique<TestServer>(TestServer::Reach::LoopbackTls);
}

SilentNetwork::~SilentNetwork()
{
    // The server is stopped with its port reachable again, and before the thread leaves the
    // namespace.
    if (m_silent)
        speak();
    m_server.reset();
    // The namespace goes with the last process in it (the server's).
    if (setns(m_home, CLONE_NEWNET) != 0)
        qFatal("cannot go back to the machine's network: %s", strerror(errno));
    close(m_home);
}

void SilentNetwork::silence()
{
    // On loopback both directions arrive at the same input hook, so two rules are needed: with
    // port 5432, what the client sends has it as destination, and what the server answers has it
    // as source.
    const QString port = QString::number(m_server->port());
    // At the input hook: a packet leaves its sender as usual and is never received, in either direction.
    nft(QStringLiteral("table inet %1 {\n"
                       "  chain input {\n"
                       "    type filter hook input priority -400; policy accept;\n"
                       "    tcp dport %2 drop\n"
                       "    tcp sport %2 drop\n"
                       "  }\n"
                       "}\n")
            .arg(tableName, port));
    m_silent = true;
}

void SilentNetwork::silenceFor(int milliseconds)
{
    silence();
    // A child of this thread, in its namespace.
    QProcess speaker;
    speaker.setProgram(QStringLiteral("sh"));
    // nft is told to delete the table after a sleep in seconds: 1500 milliseconds become "1.500".
    speaker.setArguments({QStringLiteral("-c"), QStringLiteral("sleep %1; nft delete table inet %2")
                                                    .arg(QString::number(milliseconds / 1000.0, 'f', 3), tableName)});
    // Detached, so that the child outlives `speaker` and the caller gets control back while the
    // silence lasts.
    if (!speaker.startDetached())
        qFatal("cannot start the network's speaker");
    // The child deletes the table, so neither speak() nor the destructor may try it too: deleting
    // a missing table makes nft fail, and that is fatal. isSilent() therefore answers false during
    // this silence.
    m_silent = false;  // by itself
}

void SilentNetwork::speak()
{
    nft(QStringLiteral("delete table inet %1\n").arg(tableName));
    m_silent = false;
}

void SilentNetwork::nft(const QString &script) const
{
    if (const std::optional<QString> failure = failureOfRun(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")}, script.toUtf8()))
        qFatal("nft failed: %s", qPrintable(*failure));
}

bool SilentNetwork::isConnecting() const
{
    // This thread's namespace; columns: number, local address, remote address (hex address:port), state.
    QFile sockets(QStringLiteral("/proc/thread-self/net/tcp"));
    if (!sockets.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/thread-self/net/tcp");
    // The kernel lists ports as four upper-case hex digits: 3306 is 0xCEA and is looked for as
    // ":0CEA".
    const QString port = QStringLiteral(":%1").arg(m_server->port(), 4, 16, QLatin1Char('0')).toUpper();
    constexpr char synSent[] = "02";
    sockets.readLine();  // the heading
    while (!sockets.atEnd()) {
        const QList<QByteArray> columns = sockets.readLine().simplified().split(' ');
        // Matching the remote address finds the client's end of a connection; the server's
        // listening socket has the port in its local column instead. State 02 is a SYN sent and
        // not yet answered.
        if (columns.size() > 3 && columns[2].endsWith(port.toLatin1()) && columns[3] == synSent)
            return true;
    }
    return false;
}
