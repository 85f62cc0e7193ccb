#pragma once

// The shared part of a ServerStop, for ServerWait's waits: not for other use.

#include "records/engines/ServerStop.h"

#include <atomic>
#include <map>
#include <mutex>

struct ServerStop::State {
    State();
    ~State();
    std::mutex mutex;
    std::atomic<bool> stopped{false};
    int wake = -1;  // an eventfd, readable once stopped
    // The attached sessions, with the socket stop() shuts down (-1 while a connect replaces it).
    std::map<PGconn *, int> sessions;
};

namespace ServerStopState {

// The state of the stop `session` is attached to; null when none.
std::shared_ptr<ServerStop::State> of(PGconn *session);
// The socket stop() shuts down for the attached `session` from now on (-1: none, while a connect
// replaces it); shut down at once when the stop is stopped already.
void setSocket(ServerStop::State &state, PGconn *session, int socket);

}  // namespace ServerStopState
