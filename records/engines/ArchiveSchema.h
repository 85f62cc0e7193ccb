#pragma once

#include "records/engines/Schema.h"

#include <QString>

class Connection;
class QSqlDatabase;

// The archive of students who left the current list (graduates, the expelled), kept beside the
// student table: every field of it, plus the day and the reason of the move. Triggers on it record
// each move into the archive and out of it in the journal as an entry of its own, naming the key
// and, into it, the reason; on a server through a function of the register's owner, as the
// student table's journal does.
namespace ArchiveSchema {

inline const QString table = QStringLiteral("Архив");
inline const QString dateField = QStringLiteral("ДатаАрхива");  // yyyy-MM-dd
inline const QString reasonField = QStringLiteral("ПричинаАрхива");

// Makes the table and its triggers beside a journal just made, in the same transaction.
// Throws DatabaseError.
void create(const QSqlDatabase &db, Schema::Engine engine);

// Gives a register made before the archive existed its table, once, when this session may write
// it: a file opened for writing, a server's register opened by its owner. Throws DatabaseError.
void ensure(const Connection &connection);

}  // namespace ArchiveSchema
