#include "tools/StudentListing.h"

#include "records/dataset/FilterExpression.h"
#include "records/engines/ArchiveSchema.h"
#include "records/StudentRecord.h"
#include "records/yearend/StudentArchive.h"

namespace {

// The most spellings of a group's beginning the database is asked for (each letter two, upper
// and lower case): the whole name of a usual group, the first eight letters of a long one.
constexpr int spellingsAsked = 256;

}  // namespace

StudentListing::StudentListing(const QString &target, const QString &group, Students students)
    : m_target(target), m_group(group), m_students(students), m_connection(QStringLiteral("listing")),
      m_table(QStringLiteral("listing"))
{
    m_connection.openRegister(target);
    m_table.setConnection(&m_connection);
    if (students == Students::Archived)
        StudentArchive::requireTable(m_connection);
    m_table.setTableName(students == Students::Archived ? ArchiveSchema::table : StudentRecord::tableName);
    // The database reads only the rows that can be of the group, the filter choosing among them, so
    // that a group costs the same in a register of any size.
    const QString field = QStringLiteral("Группа");
    const FilterExpression::TextStarts starts = FilterExpression::equalTextStarts(group, spellingsAsked);
    if (!starts.starts.isEmpty())
        m_table.setRowCondition(ColumnStart{field, starts.length, starts.starts});
    m_table.open();
    if (!group.isEmpty())
        m_table.setFilter(QStringLiteral("%1='%2'").arg(field, QString(group).replace(u'\'', QStringLiteral("''"))));
}

QString StudentListing::nobodyToList() const
{
    if (!m_table.isEmpty())
        return {};
    if (m_students == Students::Archived)
        return m_group.isEmpty() ? QStringLiteral("В архиве «%1» нет ни одного студента").arg(m_target)
                                 : QStringLiteral("В архиве «%1» нет студентов группы «%2»").arg(m_target, m_group);
    return m_group.isEmpty() ? QStringLiteral("В «%1» нет ни одной записи").arg(m_target)
                             : QStringLiteral("В «%1» нет студентов группы «%2»").arg(m_target, m_group);
}

StudentListing::Students takeArchiveOption(QStringList &arguments)
{
    return arguments.removeAll(QStringLiteral("--archive")) > 0 ? StudentListing::Students::Archived
                                                                 : StudentListing::Students::Current;
}

bool takeGroupOption(QStringList &arguments, QString &group)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--group"));
    if (at < 0)
        return true;
    if (at + 1 >= arguments.size() || arguments[at + 1].isEmpty())
        return false;
    group = arguments[at + 1];
    arguments.remove(at, 2);
    // The first pair is gone by now, so another match means a repeated option.
    return !arguments.contains(QStringLiteral("--group"));
}
