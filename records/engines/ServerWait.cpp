#include "records/engines/ServerWait.h"

#include "records/engines/ServerStopState.h"

#include <QByteArray>

#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <optional>

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

namespace ServerWait {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds tick{100};  // how often a wait is told

std::mutex observerMutex;
std::shared_ptr<const Observer> observer;

std::shared_ptr<const Observer> currentObserver()
{
    const std::lock_guard lock(observerMutex);
    return observer;
}

// One wait, told to the observer from its first tick on and when it ends.
class Watch {
public:
    ~Watch()
    {
        if (m_told)
            (*m_observer)(waited(), true);
    }
    void tell()
    {
        if (!m_observer || waited() < tick)
            return;
        m_told = true;
        (*m_observer)(waited(), false);
    }

private:
    milliseconds waited() const { return std::chrono::duration_cast<milliseconds>(Clock::now() - m_start); }

    Clock::time_point m_start = Clock::now();
    std::shared_ptr<const Observer> m_observer = currentObserver();
    bool m_told = false;
};

enum class Waited { Ready, Stopped, TimedOut };

// Waits until the session's socket is ready for `events`, its stop is stopped, or `deadline` passes.
Waited waitFor(PGconn *session, short events, const ServerStop::State *stop, std::optional<Clock::time_point> deadline,
               Watch &watch)
{
    pollfd descriptors[2] = {{PQsocket(session), events, 0}, {stop ? stop->wake : -1, POLLIN, 0}};
    for (;;) {
        if (stop && stop->stopped)
            return Waited::Stopped;
        milliseconds timeout = tick;
        if (deadline) {
            const auto left = std::chrono::duration_cast<milliseconds>(*deadline - Clock::now());
            if (left <= milliseconds(0))
                return Waited::TimedOut;
            timeout = std::min(timeout, left + milliseconds(1));
        }
        const int ready = poll(descriptors, stop ? 2 : 1, int(timeout.count()));
        watch.tell();
        if (ready > 0 && descriptors[1].revents != 0)
            return Waited::Stopped;
        if (ready > 0 && descriptors[0].revents != 0)
            return Waited::Ready;
        if (ready < 0 && errno != EINTR)
            return Waited::Ready;  // libpq's next call finds what is wrong with the socket
    }
}

// The session's statement is abandoned: its socket shut down, so that libpq finds the connection
// lost at its next read, as on a network that failed.
void abandon(PGconn *session)
{
    shutdown(PQsocket(session), SHUT_RDWR);
}

// libpq's connect_timeout of the session, in its way: none for 0 or less, at least 2 s.
std::optional<Clock::duration> connectTimeout(PGconn *session)
{
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(session), &PQconninfoFree);
    for (const PQconninfoOption *option = options.get(); option && option->keyword; ++option) {
        if (qstrcmp(option->keyword, "connect_timeout") != 0 || !option->val)
            continue;
        const int seconds = QByteArray(option->val).trimmed().toInt();
        if (seconds <= 0)
            return std::nullopt;
        return std::chrono::seconds(std::max(seconds, 2));
    }
    return std::nullopt;
}

}  // namespace

void setObserver(Observer newObserver)
{
    const std::lock_guard lock(observerMutex);
    observer = newObserver ? std::make_shared<const Observer>(std::move(newObserver)) : nullptr;
}

PGresult *execParams(PGconn *session, const char *sql, int count, const char *const *values)
{
    const std::shared_ptr<ServerStop::State> stop = ServerStopState::of(session);
    if (stop && stop->stopped && PQstatus(session) == CONNECTION_OK)
        abandon(session);
    if (!PQsendQueryParams(session, sql, count, nullptr, values, nullptr, nullptr, 0))
        return nullptr;
    Watch watch;
    const int wasNonblocking = PQisnonblocking(session);
    PQsetnonblocking(session, 1);
    // Sent whole, then read until the last result is in; a stop abandons the statement.
    bool abandoned = false;
    for (int flushed; !abandoned && (flushed = PQflush(session)) != 0;) {
        if (flushed < 0)
            break;
        if (waitFor(session, POLLIN | POLLOUT, stop.get(), std::nullopt, watch) == Waited::Stopped)
            abandoned = true;
        else if (!PQconsumeInput(session))
            break;
    }
    PGresult *last = nullptr;
    for (;;) {
        while (PQisBusy(session) && PQstatus(session) == CONNECTION_OK) {
            if (!abandoned && waitFor(session, POLLIN, stop.get(), std::nullopt, watch) == Waited::Stopped)
                abandoned = true;
            if (abandoned)
                abandon(session);
            if (!PQconsumeInput(session))
                break;
        }
        PGresult *result = PQgetResult(session);
        if (!result)
            break;
        PQclear(last);
        last = result;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
            break;
    }
    PQsetnonblocking(session, wasNonblocking);
    return last;
}

bool completeConnect(PGconn *session, Begun begun)
{
    const std::shared_ptr<ServerStop::State> stop = ServerStopState::of(session);
    const std::optional<Clock::duration> timeout = connectTimeout(session);
    Watch watch;
    // As libpq's own connect: the time limit is for each address tried.
    int socket = -1;
    std::optional<Clock::time_point> deadline;
    for (PostgresPollingStatusType polled = PGRES_POLLING_WRITING;;) {
        if (polled == PGRES_POLLING_OK || polled == PGRES_POLLING_FAILED)
            break;
        if (PQsocket(session) != socket) {
            socket = PQsocket(session);
            if (timeout)
                deadline = Clock::now() + *timeout;
        }
        const Waited waited = waitFor(session, polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, stop.get(), deadline, watch);
        if (waited != Waited::Ready)
            return false;
        polled = begun == Begun::Connect ? PQconnectPoll(session) : PQresetPoll(session);
    }
    if (stop)
        ServerStopState::setSocket(*stop, session, PQstatus(session) == CONNECTION_OK ? PQsocket(session) : -1);
    return true;
}

void reset(PGconn *session)
{
    const std::shared_ptr<ServerStop::State> stop = ServerStopState::of(session);
    if (stop) {
        if (stop->stopped)
            return;
        ServerStopState::setSocket(*stop, session, -1);  // the socket is replaced
    }
    if (PQresetStart(session))
        completeConnect(session, Begun::Reset);
}

}  // namespace ServerWait
