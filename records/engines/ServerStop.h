#pragma once

#include <QString>

#include <memory>

typedef struct pg_conn PGconn;

// What lets one thread end at once what another thread waits for on a server, whatever the network
// does: for a worker thread that the program's end must not wait for (the live list's reading, the
// change notices' listener). The worker opens its sessions through connect(), or attaches one
// opened otherwise (a Connection's serverHandle()), and detaches it before it is closed. stop(),
// from any thread, ends at once the connect, the statement or the connect again (ServerSession::
// resumeIfEnded) the worker waits in on an attached session, which then fails as on a lost
// connection, and every one after: no wait of the worker on the server lasts once it is stopped.
// A statement libpq runs itself (through Qt's driver) on an attached session ends too, since its
// socket is shut down; closing a session (PQfinish) never waits on the network.
class ServerStop {
public:
    ServerStop();
    ~ServerStop();  // detaches what is still attached
    ServerStop(const ServerStop &) = delete;
    ServerStop &operator=(const ServerStop &) = delete;

    // The worker's: a session opened as PQconnectdb(conninfo) opens it, within the connect_timeout
    // conninfo gives (for a connection string of several hosts: the first that answers within it),
    // attached; or, once stopped or stopped meanwhile, null (which PQstatus tells as CONNECTION_BAD,
    // and PQfinish takes).
    PGconn *connect(const QString &conninfo);
    // The worker's: a session whose waits stop() ends from now on; one of a stopped stop is
    // abandoned at once.
    void attach(PGconn *session);
    // The worker's, before the session is closed (PQfinish, Connection::close).
    void detach(PGconn *session);

    // Any thread's.
    void stop();
    bool isStopped() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
