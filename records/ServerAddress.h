#pragma once

#include <QString>

// A database server named by a libpq connection URI (postgresql://clerk@server/anketa), as the
// program and the tool take it wherever a database file name goes.
namespace ServerAddress {

// True when `target` is a server's URI rather than a file name.
bool isServerAddress(const QString &target);

// The URI as the driver's connect options (libpq keyword='value' pairs), with `sessionSettings`
// (server options such as "-c lock_timeout=5000") after the URI's own, so that a session opened
// again after a lost connection has them too. Throws DatabaseError when the URI is not one libpq
// reads, or holds a password: passwords belong in the password file.
QString connectOptions(const QString &uri, const QString &sessionSettings = {});

}  // namespace ServerAddress
