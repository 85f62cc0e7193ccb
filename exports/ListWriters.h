#pragma once

#include <QString>

class QIODevice;
class StudentList;

// The writers of each format. Each writes the list to the new file `path`, or to `file`, open for
// writing, and returns an empty text when done, else the reason it could not.
namespace ListWriters {

QString writeXlsx(const StudentList &list, const QString &path);
QString writeOds(const StudentList &list, const QString &path);
QString writeCsv(const StudentList &list, QIODevice &file);

}  // namespace ListWriters
