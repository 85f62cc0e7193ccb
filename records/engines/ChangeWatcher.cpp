#include "records/engines/ChangeWatcher.h"

#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/engines/ServerAddress.h"
#include "records/engines/ServerStop.h"
#include "records/StudentRecord.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// How long the file must be quiet before its data version is read: a commit writes several
// times, and a writer that holds the file would make the read wait.
constexpr int settleMilliseconds = 30;
// How often a lost session with the server is tried again.
constexpr int reconnectMilliseconds = 2000;

// A file: the database and its journal or write-ahead log, and the folder where the journal comes
// and goes. Any notice of them leads to one read of the data version, on the program's own
// connection, where it changes only with another connection's commit.
class FileChangeWatcher : public ChangeWatcher {
public:
    FileChangeWatcher(const Connection &connection, Handler changed)
        : ChangeWatcher(std::move(changed)), m_database(connection.database()), m_path(connection.filePath())
    {
        m_version = dataVersion().value_or(0);
        watchFiles();
        m_settle.setSingleShot(true);
        m_settle.setInterval(settleMilliseconds);
        QObject::connect(&m_settle, &QTimer::timeout, this, [this] { compareVersions(); });
        QObject::connect(&m_files, &QFileSystemWatcher::fileChanged, this, [this] { noticed(); });
        QObject::connect(&m_files, &QFileSystemWatcher::directoryChanged, this, [this] { noticed(); });
    }

private:
    void noticed()
    {
        watchFiles();  // a journal or log that appeared, a file that was replaced
        m_settle.start();
    }

    void watchFiles()
    {
        QStringList paths{QFileInfo(m_path).absolutePath(), m_path};
        for (const char *suffix : {"-wal", "-journal"})
            paths << m_path + QLatin1String(suffix);
        for (const QString &path : paths)
            if (!m_files.files().contains(path) && !m_files.directories().contains(path) && QFileInfo::exists(path))
                m_files.addPath(path);
    }

    // Read without waiting: while another program holds the file, later.
    std::optional<qint64> dataVersion()
    {
        QSqlQuery query(m_database);
        if (!query.exec(QStringLiteral("PRAGMA busy_timeout")) || !query.next())
            return std::nullopt;
        const int busyTimeout = query.value(0).toInt();
        query.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
        std::optional<qint64> version;
        if (query.exec(QStringLiteral("PRAGMA data_version")) && query.next())
            version = query.value(0).toLongLong();
        query.finish();
        query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeout));
        return version;
    }

    void compareVersions()
    {
        const std::optional<qint64> version = dataVersion();
        if (!version) {
            m_settle.start();
            return;
        }
        if (*version != m_version) {
            m_version = *version;
            tell();
        }
    }

    QSqlDatabase m_database;
    QString m_path;
    QFileSystemWatcher m_files;
    QTimer m_settle;
    qint64 m_version = 0;
};

// A server: a session of its own that listens on the trigger's channel, on a thread of its own,
// since opening a session waits for the network. A session lost (a restart of the server) is
// opened again every few seconds, and then a change is told, since notices sent meanwhile are lost.
// It hands the process id of each notice's sender to `noticed`, in its own thread.
class ServerListener : public QObject {
public:
    ServerListener(QString target, std::function<void(QList<int>)> noticed, ServerStop &stop)
        : m_target(std::move(target)), m_noticed(std::move(noticed)), m_stop(stop)
    {
        m_reconnect.setInterval(reconnectMilliseconds);
        QObject::connect(&m_reconnect, &QTimer::timeout, this, [this] {
            if (listen()) {
                m_reconnect.stop();
                m_noticed({0});  // from nobody known: whatever was missed meanwhile
            }
        });
        // What was committed between the table's read and the first LISTEN is told as well.
        if (listen())
            m_noticed({0});
        else
            m_reconnect.start();
    }

    ~ServerListener() override { disconnect(); }

private:
    bool listen()
    {
        disconnect();
        m_session = m_stop.connect(ServerAddress::connectOptions(m_target, QStringLiteral("change notices")));
        if (PQstatus(m_session) != CONNECTION_OK) {
            disconnect();
            return false;
        }
        ensureTrigger();
        const QByteArray listen = QByteArrayLiteral("LISTEN ") + QByteArray(Schema::changeChannel);
        PGresult *result = PQexec(m_session, listen.constData());
        const bool listening = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!listening) {
            disconnect();
            return false;
        }
        m_notices = std::make_unique<QSocketNotifier>(PQsocket(m_session), QSocketNotifier::Read);
        QObject::connect(m_notices.get(), &QSocketNotifier::activated, this, [this] { readNotices(); });
        return true;
    }

    // A register made before the live view lacks the trigger: made here when this role may.
    void ensureTrigger()
    {
        PGresult *found = PQexec(m_session, Schema::changeNoticeQuery().toUtf8().constData());
        const bool present = PQresultStatus(found) == PGRES_TUPLES_OK && PQntuples(found) > 0;
        PQclear(found);
        if (present)
            return;
        for (const QString &statement : Schema::changeNoticeStatements()) {
            PGresult *made = PQexec(m_session, statement.toUtf8().constData());
            const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
            if (!ok)
                std::fprintf(stderr, "Список не обновляется сам: триггер таблицы «%s» не создан (%s)\n",
                             StudentRecord::tableName.toUtf8().constData(), PQresultErrorMessage(made));
            PQclear(made);
            if (!ok)
                return;
        }
    }

    void readNotices()
    {
        if (!PQconsumeInput(m_session)) {
            disconnect();
            m_reconnect.start();
            return;
        }
        QList<int> senders;
        while (PGnotify *notice = PQnotifies(m_session)) {
            senders << notice->be_pid;
            PQfreemem(notice);
        }
        if (!senders.isEmpty())
            m_noticed(senders);
    }

    void disconnect()
    {
        m_notices.reset();
        if (m_session) {
            m_stop.detach(m_session);
            PQfinish(m_session);
        }
        m_session = nullptr;
    }

    QString m_target;
    std::function<void(QList<int>)> m_noticed;
    ServerStop &m_stop;
    PGconn *m_session = nullptr;
    std::unique_ptr<QSocketNotifier> m_notices;
    QTimer m_reconnect;
};

// The listener's news, in this thread: the program's own writes, made in its main session, are
// known by that session's process id and not told.
class ServerChangeWatcher : public ChangeWatcher {
public:
    ServerChangeWatcher(const Connection &connection, Handler changed)
        : ChangeWatcher(std::move(changed)), m_connection(connection), m_context(new QObject)
    {
        m_context->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(m_context, [this, target = connection.target()] {
            m_listener = std::make_unique<ServerListener>(target, [this](const QList<int> &senders) {
                QMetaObject::invokeMethod(this, [this, senders] { noticed(senders); });
            }, m_stop);
        });
    }

    ~ServerChangeWatcher() override
    {
        m_stop.stop();  // a connect under way on a silent network ends at once
        QMetaObject::invokeMethod(m_context, [this] { m_listener.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }

private:
    void noticed(const QList<int> &senders)
    {
        PGconn *own = m_connection.serverHandle();
        const int ownProcess = own ? PQbackendPID(own) : 0;
        if (std::any_of(senders.begin(), senders.end(), [ownProcess](int sender) { return sender != ownProcess; }))
            tell();
    }

    const Connection &m_connection;
    ServerStop m_stop;  // before the thread, which it outlives
    QThread m_thread;
    QObject *m_context;                          // lives in m_thread
    std::unique_ptr<ServerListener> m_listener;  // made, used and ended in m_thread
};

}  // namespace

std::unique_ptr<ChangeWatcher> ChangeWatcher::start(const Connection &connection, Handler changed)
{
    if (connection.serverHandle())
        return std::make_unique<ServerChangeWatcher>(connection, std::move(changed));
    return std::make_unique<FileChangeWatcher>(connection, std::move(changed));
}
