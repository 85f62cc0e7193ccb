#pragma once

#include <QString>
#include <QStringList>

namespace DemoStudents {

// The 43 field values (every field but "Код", in table order) of the fictional student number
// `index`; the same index always gives the same student.
QStringList student(quint64 index);

// Creates a new database at `path` (as Schema::createStudentDatabase does) holding `count`
// fictional students, and returns true; on a server whose student table exists, fills that table,
// which must be empty, and returns false. Throws DatabaseError.
bool createDemoDatabase(const QString &path, int count);

}  // namespace DemoStudents
