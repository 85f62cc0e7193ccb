/*
 * Runs a private PostgreSQL server for tests, in a temporary folder that holds its data, its log
 * and its Unix socket. The constructor makes the cluster, sets its access rules and, if asked, a
 * certificate, and then starts it; all starts and stops go through control(), which derives the
 * server's options from m_port. A port of 0 means the socket alone, any other means TLS on the
 * loopback address. Tests get a connection URI for each new database and pass it to the other
 * helpers. Failures end the program through qFatal.
 */
#include "tests/TestServer.h"

#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString programs = QStringLiteral("/usr/lib/postgresql/15/bin");
// Root may not run the server; this account owns nothing and logs in nowhere.
const QString serverUser = QStringLiteral("nobody");

QString program(const QString &name)
{
    return programs + QLatin1Char('/') + name;
}

// The program and arguments that run `command` as the server's user.
QPair<QString, QStringList> asServerUser(const QString &command, const QStringList &arguments)
{
    // The "--" ends runuser's own options, so that those after it, such as --pgdata, reach the
    // command. As another user the command runs directly.
    if (geteuid() == 0)
        return {QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), serverUser, QStringLiteral("--"), command} + arguments};
    return {command, arguments};
}

}  // namespace

QString TestServer::missingPrograms()
{
    // The first program not found is the one named; an empty result means that the server can be
    // run.
    for (const QString &name : {QStringLiteral("initdb"), QStringLiteral("pg_ctl"), QStringLiteral("postgres")})
        if (!QFileInfo(program(name)).isExecutable())
            return QStringLiteral("the PostgreSQL 15 server programs are not installed (%1 is missing; "
                                  "scripts/setup.sh installs the package postgresql)")
                .arg(program(name));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("Qt's PostgreSQL driver is not installed (package libqt6sql6-psql)");
    return {};
}

QString TestServer::clientProgram(const QString &name)
{
    return program(name);
}

void TestServer::runAsServerUser(const QString &name, const QStringList &arguments) const
{
    QProcess process;
    // The server's user may have no right to enter the test's own working directory, but it owns
    // this one.
    process.setWorkingDirectory(m_dir.path());
    // With both channels merged, the message below shows what the program printed to stderr as
    // well.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const auto [command, commandArguments] = asServerUser(program(name), arguments);
    process.start(command, commandArguments);
    // A program still running after a minute counts as failed, like one that crashed or gave a
    // non-zero exit code.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(name), process.readAll().constData());
}

namespace {

// A loopback port no one listens on now.
int freeLoopbackPort()
{
    // The address keeps port 0, which lets the kernel choose a free port; getsockname() then tells
    // which. The probe is closed so that the server can bind the port itself.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr *>(&address), length) != 0
        || getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("cannot find a free loopback port");
    close(probe);
    // The port is in network byte order: 5432 is stored as the bytes 0x15 0x38, which a
    // little-endian machine would read as 14357.
    return ntohs(address.sin_port);
}

}  // namespace

TestServer::TestServer(Reach reach)
{
    if (!m_dir.isValid())
        qFatal("cannot make a temporary folder for the server");
    // QTemporaryDir gives the folder to its maker alone, so when root made it, the server's user
    // must become the owner before initdb runs.
    if (geteuid() == 0)
        QProcess::execute(QStringLiteral("chown"), {serverUser, m_dir.path()});
    const QString data = m_dir.filePath(QStringLiteral("data"));
    runAsServerUser(QStringLiteral("initdb"), {QStringLiteral("--pgdata=") + data, QStringLiteral("--username=postgres"),
                                               QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
                                               QStringLiteral("--no-locale"), QStringLiteral("--no-sync")});
    // Sessions of one role must give a password, so that libpq's password file is what lets them in.
    QFile rules(data + QStringLiteral("/pg_hba.conf"));
    if (!rules.open(QIODevice::ReadWrite))
        qFatal("cannot read the server's pg_hba.conf");
    // PostgreSQL applies the first rule that matches, so the password rule must come before those
    // initdb wrote. Reading has moved to the end of the file, hence the seek; the new content is
    // longer than the old and covers it all.
    const QByteArray trusted = rules.readAll();
    rules.seek(0);
    rules.write("local all " + passwordRole.toUtf8() + " scram-sha-256\n" + trusted);
    rules.close();
    if (reach == Reach::LoopbackTls) {
        // This is set before start(), because control() and uri() choose between socket and TLS by
        // it.
        m_port = freeLoopbackPort();
        QProcess certificate;
        // In the data folder, server.key and server.crt are the names PostgreSQL looks for by
        // default.
        certificate.setWorkingDirectory(data);
        certificate.setProcessChannelMode(QProcess::MergedChannels);
        certificate.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                                      QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                                      QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                                                      QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                                      QStringLiteral("-out"), QStringLiteral("server.crt")});
        if (!certificate.waitForFinished(60000) || certificate.exitCode() != 0)
            qFatal("openssl failed: %s", certificate.readAll().constData());
        // openssl ran as this process, so under root the server could not read its key without a
        // change of owner.
        if (geteuid() == 0)
            QProcess::execute(QStringLiteral("chown"), {serverUser, data + QStringLiteral("/server.key"), data + QStringLiteral("/server.crt")});
        // PostgreSQL refuses to start with a key of its own that group or others may read.
        QFile::setPermissions(data + QStringLiteral("/server.key"), QFile::ReadOwner | QFile::WriteOwner);
    }
    start();

    // A test that crashes or is killed never reaches the destructor: a watchdog stops the server
    // and removes its folder once this process is gone.
    const auto [command, arguments] = asServerUser(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("while [ -d /proc/\"$1\" ]; do sleep 1; done; "
                                              "\"$2\" --pgdata=\"$3\" --mode=immediate --wait stop; rm -rf \"$4\""),
         QStringLiteral("watchdog"), QString::number(getpid()), program(QStringLiteral("pg_ctl")), data, m_dir.path()});
    // In the script "watchdog" is $0, then come this process's id, pg_ctl, the data folder and the
    // temporary folder as $1 to $4. It looks for the process once a second.
    QProcess watchdog;
    watchdog.setProgram(command);
    watchdog.setArguments(arguments);
    // With the test's own output channels inherited, the watchdog would hold them open, and
    // whoever reads them to the end would wait for it.
    watchdog.setStandardInputFile(QProcess::nullDevice());
    watchdog.setStandardOutputFile(QProcess::nullDevice());
    watchdog.setStandardErrorFile(QProcess::nullDevice());
    if (!watchdog.startDetached())
        qFatal("cannot start the server's watchdog");
}

TestServer::~TestServer()
{
    // The data is thrown away, so no orderly shutdown is needed. The folder goes after this, with
    // m_dir. pg_ctl fails when no server runs, so a test that called stop() must call start()
    // before the object goes.
    control({QStringLiteral("--mode=immediate"), QStringLiteral("stop")});
}

void TestServer::restart()
{
    // Fast mode breaks open sessions off instead of waiting for them. Port and socket folder stay
    // the same, so URIs given out earlier remain valid.
    control({QStringLiteral("--mode=fast"), QStringLiteral("restart")});
}

void TestServer::stop()
{
    control({QStringLiteral("--mode=fast"), QStringLiteral("stop")});
}

void TestServer::start()
{
    control({QStringLiteral("start")});
}

void TestServer::control(const QStringList &arguments) const
{
    // Waiting means that a start returns once connections are accepted, and a stop once the server
    // has ended. The -k option puts the socket into the temporary folder, where uri() points;
    // fsync is off because the data need not outlive a crash.
    runAsServerUser(QStringLiteral("pg_ctl"),
                    QStringList{QStringLiteral("--pgdata=") + m_dir.filePath(QStringLiteral("data")),
                                QStringLiteral("--log=") + m_dir.filePath(QStringLiteral("server.log")),
                                QStringLiteral("--wait"), QStringLiteral("--silent"),
                                QStringLiteral("--options=-c fsync=off -k ") + m_dir.path()
                                    + (m_port == 0 ? QStringLiteral(" -c listen_addresses=''")
                                                   : QStringLiteral(" -c listen_addresses=127.0.0.1 -p %1 -c ssl=on").arg(m_port))}
                        + arguments);
}

QString TestServer::uri(const QString &database) const
{
    // Over TCP the session must be encrypted. Without a port the host is the socket's folder,
    // which libpq recognises by its leading slash.
    if (m_port != 0)
        return QStringLiteral("postgresql://127.0.0.1:%1/%2?user=postgres&sslmode=require").arg(QString::number(m_port), database);
    return QStringLiteral("postgresql:///%1?host=%2&user=postgres").arg(database, m_dir.path());
}

QString TestServer::createDatabase()
{
    // The counter rises before use, so each call on this server gives a new name. The statement
    // runs in "postgres", a database that initdb has made, since a new one cannot be created from
    // within itself.
    const QString name = QStringLiteral("register%1").arg(++m_databases);
    exec(uri(QStringLiteral("postgres")), QStringLiteral("CREATE DATABASE %1").arg(name));
    return uri(name);
}

QString TestServer::createStudentDatabase()
{
    const QString database = createDatabase();
    Schema::createStudentDatabase(database);
    return database;
}

QString TestServer::createBareStudentDatabase()
{
    const QString database = createDatabase();
    // Only the statement for the table is run here, not the whole of
    // Schema::createStudentDatabase().
    exec(database, Schema::createTableStatement(Schema::Engine::Server));
    return database;
}

qint64 TestServer::psqlCopy(const QString &uri, const QString &direction, const QString &rows)
{
    QProcess psql;
    QElapsedTimer timer;
    // The time returned, in milliseconds, includes starting psql and connecting, not the copying
    // alone.
    timer.start();
    // With \copy it is psql that opens the file, under the test's own account, so the server's
    // user needs no right to it. The path stands between single quotes and must not contain one.
    // --no-psqlrc keeps a user's settings out.
    psql.start(clientProgram(QStringLiteral("psql")),
               {QStringLiteral("--no-psqlrc"), QStringLiteral("--set=ON_ERROR_STOP=1"), QStringLiteral("--quiet"), uri,
                QStringLiteral("--command=\\copy %1 %2 '%3'").arg(Schema::quoted(StudentRecord::tableName), direction, rows)});
    if (!psql.waitForFinished(60000) || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0)
        qFatal("psql \\copy %s failed: %s", qPrintable(direction), psql.readAllStandardError().constData());
    return timer.elapsed();
}

void TestServer::exec(const QString &uri, const QString &sql) const
{
    // The query is declared after its connection and so is gone before the connection closes.
    Connection connection(QStringLiteral("test-") + QUuid::createUuid().toString());
    connection.open(uri);
    QSqlQuery query(connection.database());
    if (!query.exec(sql))
        qFatal("test statement failed: %s", qPrintable(query.lastError().text()));
}

QString TestServer::value(const QString &uri, const QString &sql) const
{
    Connection connection(QStringLiteral("test-") + QUuid::createUuid().toString());
    connection.open(uri);
    QSqlQuery query(connection.database());
    // Unlike TestDatabase::value(), a query without a row ends the test; a null QString here means
    // that the value was SQL NULL.
    if (!query.exec(sql) || !query.next())
        qFatal("test query gave nothing: %s", qPrintable(query.lastError().text()));
    const QVariant v = query.value(0);
    return v.isNull() ? QString() : v.toString();
}
