#pragma once

#include "records/engines/Schema.h"

#include <QString>

#include <functional>

class Connection;
class QSqlDatabase;
class QVariant;

// The journal of every change to the student table, kept in the register itself: one entry per
// insert, change or delete ("Журнал"), with the values it wrote or removed ("ЖурналЗначения").
// Triggers on the table write it, so that every writer is recorded. On the server the trigger's
// function belongs to the register's owner and records `session_user`; clerks can neither read nor
// change the journal unless the owner grants them. In a file the triggers record no author (SQL
// cannot know the account), and this program names itself through "ЖурналАвтор" inside its write's
// own transaction; another program's write is recorded without an author and is never refused.
namespace JournalSchema {

inline const QString entries = QStringLiteral("Журнал");
inline const QString values = QStringLiteral("ЖурналЗначения");
inline const QString author = QStringLiteral("ЖурналАвтор");  // the file's only

// Makes the journal beside a student table just made, in the same transaction. Throws DatabaseError.
void create(const QSqlDatabase &db, Schema::Engine engine);

// Gives a register made before the journal existed its journal, once, when this session may write
// it: a file opened for writing, a server's table owned by the session's role. Nothing else in the
// register changes. A register without a student table, or without its key, is left alone.
// Throws DatabaseError.
void ensure(const Connection &connection);

// Runs `fill`, which writes many records and returns how many, with the triggers held off, and
// records it as one entry naming `source`; all inside the caller's transaction (on the server that
// needs the table's owner). Throws DatabaseError.
void recordFill(const QSqlDatabase &db, Schema::Engine engine, const QString &source, const std::function<qint64()> &fill);

// Records an entry that this program writes itself rather than a trigger: `action` as the journal
// stores it, the record's key `record` (a null value for none) and `note`. Its author is the
// session's account on the server, this program's account in a file. Throws DatabaseError.
void recordEntry(const QSqlDatabase &db, Schema::Engine engine, const QString &action, const QVariant &record,
                 const QString &note);

// A note ("Описание") for the entry a trigger makes of the write that follows in the same
// transaction: on the server given before the write (noteNextEntry), in a file written onto the
// entry after it (noteLastEntry); each does nothing on the other engine. Throws DatabaseError.
void noteNextEntry(const QSqlDatabase &db, Schema::Engine engine, const QString &note);
void noteLastEntry(const QSqlDatabase &db, Schema::Engine engine, const QString &note);

// In a file: the statements that make the journal's tables where they are missing, for a database
// written past Qt's driver.
QString fileTables();
// The query that gives the destruction of the record whose key is its one parameter, when the
// key's last entry is one: its number, time, author and note, as the entries' table holds them.
// On the server it calls a function of the owner's, so that a clerk without rights on the journal
// learns that much and nothing more.
QString erasureQuery(Schema::Engine engine);

// The journal as a feed of changes, for a reading transaction: whether it can be followed (one
// value, 1 when every change of the table is recorded and this session may read which), where
// it stands now (in a file the last entry's number, on a server the transaction's snapshot), and
// the keys of the records changed after a position (its one parameter, as the position query gave
// it), in order, a null for an entry of no record.
QString feedReadyQuery(Schema::Engine engine);
QString feedPositionQuery(Schema::Engine engine);
QString feedKeysQuery(Schema::Engine engine);

// In a file: makes `write` as this program's account, which the entries of its triggers name,
// inside the caller's transaction: `run` runs each statement of the naming with its parameters.
// A name another tool left is cleared first, and this one taken back after.
using StatementRunner = std::function<void(const QString &sql, const QStringList &parameters)>;
void writeAsThisAccount(const StatementRunner &run, const std::function<void()> &write);
// The same through Qt's driver: in a file the entries of `write` name this program's account; on a
// server the session's role is named anyway. Throws DatabaseError.
void writeAsThisAccount(const QSqlDatabase &db, Schema::Engine engine, const std::function<void()> &write);

// The operating system's name of the account this program runs as.
QString accountName();

}  // namespace JournalSchema
