#pragma once

#include "records/engines/Schema.h"

#include <QString>
#include <QStringList>

class Connection;
class QSqlDatabase;

// What the acts of destruction need in the register, beside the student table and the journal:
// the institution's settings ("Настройки": its name and address, one value a row) and the acts
// kept with their erase entries ("АктыУничтожения"), numbered by a sequence of the register that
// never gives a number twice. On a server both belong to the register's owner: every role may read
// the settings, only the owner change them; the acts are the owner's alone unless granted.
namespace ActSchema {

inline const QString settings = QStringLiteral("Настройки");
inline const QString acts = QStringLiteral("АктыУничтожения");

// Makes both tables beside a student table just made, in the same transaction. Throws DatabaseError.
void create(const QSqlDatabase &db, Schema::Engine engine);
// The statements that make them, each safe to run again.
QStringList statements(Schema::Engine engine);

// Gives a register made before them its tables, once, when this session may write it: a file
// opened for writing, a server's register opened by its owner. Throws DatabaseError.
void ensure(const Connection &connection);

// Whether this session may do what only the register's keeper may (change the institution's
// settings, erase): on a file, when it may write it; on a server, as the register's owner.
// Throws DatabaseError.
bool isKeeper(const Connection &connection);
// On a server: the role that owns the register, to be named in a refusal.
QString registerOwner(const QSqlDatabase &db);

}  // namespace ActSchema
