#pragma once

#include <QString>

#include <vector>

class Connection;

// The register's groups and their moving on at the end of a year: every student of a group renamed
// at once, in one transaction, each change an ordinary journalled update (other clerks' lists
// follow it live, and the same rename back undoes it). Failures are thrown as DatabaseError.
namespace StudentGroups {

struct Group {
    QString name;
    qint64 students = 0;
};

struct Rename {
    QString from;
    QString to;
};

// A rename's new name that is a group of the register already (and not renamed away in the same
// move), or the new name of two renames: its students would be merged.
struct Merge {
    QString group;
    qint64 students = 0;  // the group's own as it stands, before the move
};

// Every group with students, ordered by name as the user reads it (without regard to case).
std::vector<Group> groups(const Connection &connection);

// The merges that `renames` would make.
std::vector<Merge> merges(const Connection &connection, const std::vector<Rename> &renames);

// The question a merge asks: «Группа ПИ-31 уже есть: 24 студента. Объединить?»
QString mergeQuestion(const Merge &merge);

// "1 студент", "24 студента", "30 студентов".
QString studentsText(qint64 count);

// Renames every group of `renames` at once (ПИ-21 to ПИ-31 and ПИ-31 to ПИ-41 move both a course on)
// and returns how many students it changed. Refused, with the merge's question, when it would
// merge groups and `mergeAllowed` is false; refused for an empty name, one longer than the group
// field holds, or a group named twice.
qint64 rename(const Connection &connection, const std::vector<Rename> &renames, bool mergeAllowed);

// The name a group takes a course on: its last digit standing for the course raised by one
// (ПИ-21 to ПИ-31, ЭК-1 to ЭК-2); none for a name without such a digit or at the ninth course.
QString nextCourseName(const QString &group);

}  // namespace StudentGroups
