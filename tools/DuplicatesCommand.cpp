/*
 * Prints the groups of students who are probably one person, a line for each group, from the
 * register named by the single argument. The listing's table goes to StudentIdentity, which
 * answers with places in that table, and the values are looked up by place. Returns 2 for unusable
 * arguments, 1 after a reported error, and 0 whether or not groups were found.
 */
#include "tools/Commands.h"
#include "tools/StudentListing.h"

#include "records/dataset/StudentIdentity.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

int duplicatesCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() != 1)
        return 2;
    if (anyEmptyFileName(arguments, err))
        return 2;
    try {
        const StudentListing listing(arguments[0], QString());
        const TableDataSet &students = listing.table();
        // A missing value becomes an empty string, so the isEmpty() tests below cover both cases.
        const auto value = [&](int place, const QString &field) {
            return students.tableValue(place, students.fieldIndex(field)).value_or(QString());
        };
        // As the first of the group spells it: «Ёлкина Анна, 01.02.2005: 12 (ПИ-21), 57 (ПИ-22)».
        for (const std::vector<int> &group : StudentIdentity::probableDuplicates(students)) {
            const int first = group.front();
            const QString birthDate = value(first, QStringLiteral("ДатаРождСТ"));
            QStringList records;
            for (int place : group) {
                const QString studentGroup = value(place, QStringLiteral("Группа"));
                // One arg() call fills both markers, so a "%2" inside a value stays plain text.
                records << QStringLiteral("%1 (%2)").arg(value(place, StudentRecord::keyField),
                                                         studentGroup.isEmpty() ? QStringLiteral("без группы") : studentGroup);
            }
            out << QStringLiteral("%1 %2, %3: %4")
                       .arg(value(first, QStringLiteral("ФамилияСТ")), value(first, QStringLiteral("ИмяСТ")),
                            birthDate.isEmpty() ? QStringLiteral("без даты рождения") : birthDate,
                            records.join(QStringLiteral(", ")))
                << Qt::endl;
        }
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
    return 0;
}
