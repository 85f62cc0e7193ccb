#include "records/dataset/StudentIdentity.h"

#include "records/dataset/TableDataSet.h"
#include "records/TextMatching.h"

#include <QHash>

namespace StudentIdentity {

namespace {

// Stands between an identity's fields: no field holds it, so that "Анна Мария" and "" differ from
// "Анна" and "Мария".
constexpr QChar separator(u'\x1f');

// The table's fields an identity is made of.
struct IdentityFields {
    explicit IdentityFields(const TableDataSet &table)
        : surname(table.fieldIndex(QStringLiteral("ФамилияСТ"))),
          firstName(table.fieldIndex(QStringLiteral("ИмяСТ"))),
          birthDate(table.fieldIndex(QStringLiteral("ДатаРождСТ")))
    {
    }
    bool present() const { return surname >= 0 && firstName >= 0 && birthDate >= 0; }
    QString identityOf(const TableDataSet &table, int place, const std::optional<QString> &surnameValue) const
    {
        return of(surnameValue, table.tableValue(place, firstName), table.tableValue(place, birthDate));
    }

    int surname, firstName, birthDate;
};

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
        identity.append(separator);
    }
    return named ? identity : QString();
}

std::vector<QString> identities(const TableDataSet &table)
{
    const IdentityFields fields(table);
    std::vector<QString> result(std::size_t(table.tableRecordCount()));
    if (!fields.present())
        return result;
    for (int place = 0; place < table.tableRecordCount(); ++place)
        result[std::size_t(place)] = fields.identityOf(table, place, table.tableValue(place, fields.surname));
    return result;
}

std::vector<int> recordsOf(const TableDataSet &table, const QString &identity)
{
    std::vector<int> places;
    const IdentityFields fields(table);
    if (identity.isEmpty() || !fields.present())
        return places;
    // The folded surname comes first in an identity, and most records differ there: the rest is
    // folded only for a record with the same surname.
    const QStringView surname = QStringView(identity).left(identity.indexOf(separator));
    QString folded;
    for (int place = 0; place < table.tableRecordCount(); ++place) {
        const std::optional<QString> value = table.tableValue(place, fields.surname);
        folded.clear();
        TextMatching::appendFolded(folded, value ? QStringView(*value).trimmed() : QStringView());
        if (folded == surname && fields.identityOf(table, place, value) == identity)
            places.push_back(place);
    }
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
