#pragma once

#include <QString>

class QSqlDatabase;

namespace Schema {

// Makes a new database file holding the empty student table. Refuses an existing file.
// Throws DatabaseError.
void createStudentDatabase(const QString &path);

// The statement that creates the student table.
QString createTableStatement();

// The declared size of a column type such as "VARCHAR(50)"; 0 when the type declares none.
int declaredSize(const QString &columnType);

// Quotes an identifier for SQL ("Код" -> "\"Код\"").
QString quoted(const QString &identifier);

}  // namespace Schema
