#pragma once

#include <chrono>
#include <functional>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// A thread's waits for a server, made on the session's socket rather than inside libpq, so that
// they are seen (the window shows the wait cursor while one lasts) and ended by a ServerStop the
// session is attached to. The network's bounds are the session's own (ServerAddress): a silent
// network ends a statement's wait through the system's TCP (keepalives, the user timeout) and a
// connect's through its connect_timeout, which is applied here.
namespace ServerWait {

// Told on the thread that waits, about ten times a second while a wait lasts with the time waited
// so far and `ended` false, and once when it ends with `ended` true; never for a wait that ended
// before its first tenth of a second. Process-wide: the window's side sets it once, and tells its
// own thread's waits from the others'.
using Observer = std::function<void(std::chrono::milliseconds waited, bool ended)>;
void setObserver(Observer observer);

// PQexecParams, with the text values `values` (null: no value): the last result, or null when the
// session failed (PQstatus then CONNECTION_BAD, unless it was not open); the caller PQclear()s it.
PGresult *execParams(PGconn *session, const char *sql, int count, const char *const *values);

// PQreset within the session's connect_timeout: the session is open again (CONNECTION_OK) or has
// failed (CONNECTION_BAD).
void reset(PGconn *session);

// The rest of a connect begun with PQconnectStart (Begun::Connect) or PQresetStart (Begun::Reset): true when it ended (CONNECTION_OK or CONNECTION_BAD); false when its stop stopped it
// or connect_timeout passed for an address, the session then neither open nor failed.
enum class Begun { Connect, Reset };
bool completeConnect(PGconn *session, Begun begun);

}  // namespace ServerWait
