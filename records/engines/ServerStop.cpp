/*
 * Ends one thread's waits on a server from another thread, by setting a flag, signalling an
 * eventfd and shutting down the attached sessions' sockets. The registry leads from a session to
 * its stop's state, which is how ServerWait finds it. A connect attaches its session first, then
 * waits, and the socket is recorded once the session is open. The registry and each state have
 * separate mutexes, never held together here.
 */
#include "records/engines/ServerStop.h"

#include "records/engines/ServerStopState.h"
#include "records/engines/ServerWait.h"

#include <libpq-fe.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Which stop each attached session belongs to, for the waits that know only the session.
std::mutex registryMutex;
// Weak, so an entry doesn't keep a state alive; a wait holds the shared pointer it got from of().
std::map<PGconn *, std::weak_ptr<ServerStop::State>> registry;

}  // namespace

// If eventfd fails, wake is -1, which poll() skips; waits then notice the flag at their next tick.
ServerStop::State::State() : wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ServerStop::State::~State()
{
    if (wake >= 0)
        close(wake);
}

namespace ServerStopState {

std::shared_ptr<ServerStop::State> of(PGconn *session)
{
    const std::lock_guard lock(registryMutex);
    const auto found = registry.find(session);
    return found == registry.end() ? nullptr : found->second.lock();
}

void setSocket(ServerStop::State &state, PGconn *session, int socket)
{
    const std::lock_guard lock(state.mutex);
    const auto found = state.sessions.find(session);
    if (found == state.sessions.end())
        return;
    found->second = socket;
    // stop() passed over this session while its socket was -1, so the new socket is shut down
    // here.
    if (state.stopped && socket >= 0)
        shutdown(socket, SHUT_RDWR);
}

}  // namespace ServerStopState

ServerStop::ServerStop() : m_state(std::make_shared<State>()) {}

ServerStop::~ServerStop()
{
    const std::lock_guard lock(registryMutex);
    for (const auto &[session, socket] : m_state->sessions)
        registry.erase(session);
}

void ServerStop::attach(PGconn *session)
{
    if (!session)
        return;
    {
        const std::lock_guard lock(registryMutex);
        registry[session] = m_state;
    }
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->sessions[session] = -1;
    }
    ServerStopState::setSocket(*m_state, session, PQstatus(session) == CONNECTION_OK ? PQsocket(session) : -1);
}

void ServerStop::detach(PGconn *session)
{
    {
        const std::lock_guard lock(registryMutex);
        registry.erase(session);
    }
    const std::lock_guard lock(m_state->mutex);
    m_state->sessions.erase(session);
}

void ServerStop::stop()
{
    const std::lock_guard lock(m_state->mutex);
    if (m_state->stopped.exchange(true))
        return;
    const std::uint64_t one = 1;
    // Nothing reads the counter back, so the eventfd stays readable for later waits too.
    [[maybe_unused]] const ssize_t written = write(m_state->wake, &one, sizeof one);
    // A statement libpq waits for itself ends as its socket does; ServerWait's waits wake up.
    for (const auto &[session, socket] : m_state->sessions)
        if (socket >= 0)
            shutdown(socket, SHUT_RDWR);
}

bool ServerStop::isStopped() const
{
    return m_state->stopped;
}

PGconn *ServerStop::connect(const QString &conninfo)
{
    if (isStopped())
        return nullptr;
    PGconn *session = PQconnectStart(conninfo.toUtf8().constData());
    if (!session || PQstatus(session) == CONNECTION_BAD)
        return session;
    attach(session);
    if (!ServerWait::completeConnect(session, ServerWait::Begun::Connect)) {
        detach(session);
        PQfinish(session);
        return nullptr;
    }
    // A failed session goes back detached, still holding its error message for the caller.
    if (PQstatus(session) != CONNECTION_OK)
        detach(session);
    return session;
}
