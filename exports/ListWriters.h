#pragma once

#include <QString>

class StudentList;

// The writers of each format. Each writes the list to the file `path`, which exists and is empty,
// and returns an empty text when done, else the reason it could not.
namespace ListWriters {

QString writeXlsx(const StudentList &list, const QString &path);
QString writeOds(const StudentList &list, const QString &path);
QString writeCsv(const StudentList &list, const QString &path);

}  // namespace ListWriters
