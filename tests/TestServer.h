#pragma once

#include <QString>
#include <QTemporaryDir>

// A PostgreSQL server of the test's own: a cluster in a temporary folder that listens on a Unix
// socket there and on no TCP port (or, asked for, on a free loopback port too, over TLS with a
// certificate of its own), run as an unprivileged user when the test runs as root, and stopped
// when this goes. Clients connect as the cluster's superuser without a password; the role
// passwordRole, once a test makes it, must give one.
class TestServer {
public:
    static inline const QString passwordRole = QStringLiteral("passwordclerk");

    // Empty when the server programs are installed; otherwise why tests on a server are skipped.
    static QString missingPrograms();

    enum class Reach { SocketOnly, LoopbackTls };

    // Starts the server; qFatal when it cannot.
    explicit TestServer(Reach reach = Reach::SocketOnly);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // Stops the server, ending every session, and starts it again.
    void restart();
    // Stops the server, ending every session, until start().
    void stop();
    void start();

    QString socketFolder() const { return m_dir.path(); }
    // The loopback port it listens on; 0 on the socket only.
    int port() const { return m_port; }
    // A client program of the server's release (psql, say), for a test to run.
    static QString clientProgram(const QString &name);
    // The URI of `database` on this server: on its socket, or over TLS on its loopback port.
    QString uri(const QString &database) const;
    // A new empty database; returns its URI.
    QString createDatabase();
    // A new database holding the empty student table, made as `anketa-db create` makes it.
    QString createStudentDatabase();
    // A new database holding the student table alone, without the journal's and the change
    // notices' triggers, which the tool holds off while it fills.
    QString createBareStudentDatabase();
    // psql's \copy of the student table of `uri` "to" or "from" the text file `rows`: the baseline
    // a fill onto the server is measured against. Returns its milliseconds; qFatal when psql fails.
    static qint64 psqlCopy(const QString &uri, const QString &direction, const QString &rows);
    // Runs statements on `uri` through a short-lived session of its own (another clerk).
    void exec(const QString &uri, const QString &sql) const;
    // The first value of the first row `sql` gives on `uri`; a null QString for no value.
    QString value(const QString &uri, const QString &sql) const;

private:
    void runAsServerUser(const QString &program, const QStringList &arguments) const;
    void control(const QStringList &arguments) const;  // pg_ctl on this cluster

    QTemporaryDir m_dir;
    int m_port = 0;  // 0: the socket only
    int m_databases = 0;
};
