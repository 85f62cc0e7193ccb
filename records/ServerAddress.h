#pragma once

#include <QString>

// A database server named by a libpq connection URI (postgresql://clerk@server/anketa), as the
// program and the tool take it wherever a database file name goes.
namespace ServerAddress {

// True when `target` is a server's URI rather than a file name.
bool isServerAddress(const QString &target);

// The URI as the driver's connect options (libpq keyword='value' pairs). Throws DatabaseError when
// the URI is not one libpq reads, or holds a password: passwords belong in the password file.
QString connectOptions(const QString &uri);

}  // namespace ServerAddress
