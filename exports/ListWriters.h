#pragma once

#include <QString>

class QIODevice;
class StudentList;
class WorkProgress;

// The writers of each format. Each writes the list to the new file `path`, or to `file`, open for
// writing, telling `progress` of each row; a request to stop throws ActionWithdrawn.
namespace ListWriters {

struct Written {
    QString failure;         // empty when done, else the reason it could not
    int replacedValues = 0;  // values in which characters the format cannot carry were replaced
};

Written writeXlsx(const StudentList &list, const QString &path, WorkProgress &progress);
Written writeOds(const StudentList &list, const QString &path, WorkProgress &progress);
Written writeCsv(const StudentList &list, QIODevice &file, WorkProgress &progress);

}  // namespace ListWriters
