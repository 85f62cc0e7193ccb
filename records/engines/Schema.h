#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QSqlDatabase;

namespace Schema {

// Where the table is kept: an SQLite file, or a PostgreSQL server.
enum class Engine { File, Server };

Engine engineOf(const QString &target);

// Makes a new database file holding the empty student table, or the empty table in an existing
// database on a server (target is then its connection string). Refuses an existing file or table.
// Throws DatabaseError.
void createStudentDatabase(const QString &target);
// Refuses, before a new database file is written for `path`, a name that something has already.
void refuseTakenName(const QString &path);

// The statement that creates the student table. On the server "Код" is an identity column that
// still takes given keys, so that a copied or imported register keeps its keys.
QString createTableStatement(Engine engine = Engine::File);
// The student table's column definitions, in the fields' order, the key declared as `keyType`.
QStringList studentColumns(const QString &keyType);

// On a server: the channel on which the student table's trigger tells of every change committed
// to it, whoever wrote it, and the statements that make the trigger (safe to run again). It tells
// once per statement, so that a bulk copy costs one notice, not one per row.
inline constexpr char changeChannel[] = "students_changed";
QStringList changeNoticeStatements();
// A query that gives a row when the student table has the trigger.
QString changeNoticeQuery();

// A column as the database declares it: whether it is part of the table's primary key, and
// whether it holds integers.
struct DeclaredColumn {
    QString name;
    bool inPrimaryKey = false;
    bool integer = false;
};
// The place among `columns` of the table's key: its one primary key column, when that holds
// integers; -1 for a table keyed otherwise (several columns, text) or not at all, whose records
// can be read but not written.
int keyColumn(const std::vector<DeclaredColumn> &columns);
// The student fields a table with these columns lacks (by name, without regard to case), in the
// fields' order. What makes a register usable is judged from these two: the program opens one
// that lacks fields (and says which), a copy that would replace a register must lack none.
QStringList missingStudentFields(const std::vector<DeclaredColumn> &columns);

// The declared size of a column type such as "VARCHAR(50)"; 0 when the type declares none.
int declaredSize(const QString &columnType);

// Quotes an identifier for SQL ("Код" -> "\"Код\"").
QString quoted(const QString &identifier);

}  // namespace Schema
