#pragma once

#include <QString>

typedef struct pg_conn PGconn;

// A database server named by a libpq connection string, a URI (postgresql://clerk@server/anketa)
// or keyword='value' pairs (host=server dbname=anketa), as the program and the tool take it
// wherever a database file name goes.
namespace ServerAddress {

// True when `target` is a server's connection string rather than a file name: a URI, or pairs
// whose first keyword is one libpq knows.
bool isServerAddress(const QString &target);

// `target` as a message may show it: any password in it is replaced, read or not by libpq.
QString shown(const QString &target);

// The connection string as the driver's connect options (libpq keyword='value' pairs), with
// `sessionSettings` (server options such as "-c lock_timeout=5000") after its own, so that a session
// opened again after a lost connection has them too; with bounds on a silent network and the
// application_name "program: role" (the program's name alone for no role), where neither the
// address nor the environment gives its own. Throws DatabaseError when it is not one libpq reads,
// or holds a password: passwords belong in the password file.
QString connectOptions(const QString &uri, const QString &role, const QString &sessionSettings = {});

// The address the open session `connection` reached, as libpq resolved it (host or socket folder,
// port, database, role), as a URI without a password: what a document names the register by.
QString ofSession(PGconn *connection);

}  // namespace ServerAddress
