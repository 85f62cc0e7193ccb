#pragma once

#include "records/engines/Connection.h"
#include "records/dataset/TableDataSet.h"

#include <QString>
#include <QStringList>

// The students a command lists as the main window lists them: the register's whole table in its
// order, or, for a group, the students its filter by that group's name shows; or the same of the
// archive's students, with the day and the reason each left the list.
class StudentListing {
public:
    enum class Students { Current, Archived };
    // Opens the register (a file or a server's URI); throws UserFacingError when it cannot.
    StudentListing(const QString &target, const QString &group, Students students = Students::Current);
    const TableDataSet &table() const { return m_table; }
    const Connection &connection() const { return m_connection; }
    // Why a command that lists them refuses, "; " and what it did not write following: the
    // register holds no record, or no student of the group. Empty when there are students.
    QString nobodyToList() const;

private:
    QString m_target;
    QString m_group;
    Students m_students;
    Connection m_connection;
    TableDataSet m_table;
};

// Takes "--group NAME" out of `arguments` into `group`; false when NAME is missing or empty, or the
// option is given twice.
bool takeGroupOption(QStringList &arguments, QString &group);
// Takes "--archive" out of `arguments`: the archive's students, not the current ones.
StudentListing::Students takeArchiveOption(QStringList &arguments);
