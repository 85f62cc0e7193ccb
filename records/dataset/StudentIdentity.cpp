#include "records/dataset/StudentIdentity.h"

#include "records/dataset/TableDataSet.h"
#include "records/TextMatching.h"

#include <QHash>

namespace StudentIdentity {

namespace {

// The identity of each record of the table, by place; empty for a deleted one.
std::vector<QString> identities(const TableDataSet &table)
{
    const int surname = table.fieldIndex(QStringLiteral("ФамилияСТ"));
    const int firstName = table.fieldIndex(QStringLiteral("ИмяСТ"));
    const int birthDate = table.fieldIndex(QStringLiteral("ДатаРождСТ"));
    std::vector<QString> result(std::size_t(table.tableRecordCount()));
    if (surname < 0 || firstName < 0 || birthDate < 0)
        return result;
    for (int place = 0; place < table.tableRecordCount(); ++place)
        result[std::size_t(place)] = of(table.tableValue(place, surname), table.tableValue(place, firstName),
                                        table.tableValue(place, birthDate));
    return result;
}

}  // namespace

QString of(const std::optional<QString> &surname, const std::optional<QString> &firstName,
           const std::optional<QString> &birthDate)
{
    QString identity;
    bool named = false;
    for (const std::optional<QString> &value : {surname, firstName, birthDate}) {
        const QStringView trimmed = value ? QStringView(*value).trimmed() : QStringView();
        named = named || !trimmed.isEmpty();
        TextMatching::appendFolded(identity, trimmed);
        // A separator no field holds, so that "Анна Мария" and "" differ from "Анна" and "Мария".
        identity.append(QChar(u'\x1f'));
    }
    return named ? identity : QString();
}

std::vector<int> recordsOf(const TableDataSet &table, const QString &identity)
{
    std::vector<int> places;
    if (identity.isEmpty())
        return places;
    const std::vector<QString> all = identities(table);
    for (int place = 0; place < int(all.size()); ++place)
        if (all[std::size_t(place)] == identity)
            places.push_back(place);
    return places;
}

std::vector<std::vector<int>> probableDuplicates(const TableDataSet &table)
{
    const std::vector<QString> all = identities(table);
    QHash<QString, std::size_t> groupOf;  // identity: its group in `groups`
    std::vector<std::vector<int>> groups;
    for (int place = 0; place < int(all.size()); ++place) {
        const QString &identity = all[std::size_t(place)];
        if (identity.isEmpty())
            continue;
        auto group = groupOf.constFind(identity);
        if (group == groupOf.constEnd()) {
            group = groupOf.insert(identity, groups.size());
            groups.emplace_back();
        }
        groups[*group].push_back(place);
    }
    std::erase_if(groups, [](const std::vector<int> &group) { return group.size() < 2; });
    return groups;
}

}  // namespace StudentIdentity
