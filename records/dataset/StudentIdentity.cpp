/*
 * Turns a record's surname, first name and birth date into one comparable text, and finds records
 * that share it. append() does the folding and of() wraps it for values that may be missing.
 * identities() and probableDuplicates() work the text out for the whole table at each call, while
 * recordsOf() and indexRecords() rely on the index kept with the stored rows. A table lacking any
 * of the three fields gives no matches.
 */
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
    // Looked up once for a whole pass, so that names are not searched for at every record; a
    // missing field is -1.
    explicit IdentityFields(const TableDataSet &table)
        : surname(table.fieldIndex(QStringLiteral("ФамилияСТ"))),
          firstName(table.fieldIndex(QStringLiteral("ИмяСТ"))),
          birthDate(table.fieldIndex(QStringLiteral("ДатаРождСТ")))
    {
    }
    bool present() const { return surname >= 0 && firstName >= 0 && birthDate >= 0; }
    // A deleted record's values all come back as nullopt, which gives an empty identity.
    QString identityOf(const TableDataSet &table, int place, const std::optional<QString> &surnameValue) const
    {
        return of(surnameValue, table.tableValue(place, firstName), table.tableValue(place, birthDate));
    }

    int surname, firstName, birthDate;
};

}  // namespace

// The separators are appended even when the result is false, so `out` is then not empty and the
// caller has to discard what was added.
bool append(QString &out, QStringView surname, QStringView firstName, QStringView birthDate)
{
    bool named = false;
    for (const QStringView value : {surname, firstName, birthDate}) {
        const QStringView trimmed = value.trimmed();
        named = named || !trimmed.isEmpty();
        TextMatching::appendFolded(out, trimmed);
        out.append(separator);
    }
    return named;
}

QString of(const std::optional<QString> &surname, const std::optional<QString> &firstName,
           const std::optional<QString> &birthDate)
{
    const auto view = [](const std::optional<QString> &value) { return value ? QStringView(*value) : QStringView(); };
    QString identity;
    // Without this check, records with all three fields empty would share a text of three
    // separators and count as one student.
    return append(identity, view(surname), view(firstName), view(birthDate)) ? identity : QString();
}

std::vector<QString> identities(const TableDataSet &table)
{
    const IdentityFields fields(table);
    // Sized before the fields are checked, so that a caller can index the result by place in
    // either case.
    std::vector<QString> result(std::size_t(table.tableRecordCount()));
    if (!fields.present())
        return result;
    for (int place = 0; place < table.tableRecordCount(); ++place)
        result[std::size_t(place)] = fields.identityOf(table, place, table.tableValue(place, fields.surname));
    return result;
}

std::vector<int> recordsOf(const TableDataSet &table, const QString &identity)
{
    const IdentityFields fields(table);
    if (identity.isEmpty() || !fields.present())
        return {};
    const std::vector<std::uint32_t> found =
        table.storedRows().withIdentity({fields.surname, fields.firstName, fields.birthDate}, identity);
    return std::vector<int>(found.begin(), found.end());
}

void indexRecords(const TableDataSet &table)
{
    const IdentityFields fields(table);
    if (fields.present())
        table.storedRows().indexIdentities({fields.surname, fields.firstName, fields.birthDate});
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
            // The size is read before the group is added, so it is the new group's index. An index
            // stays right when `groups` grows, where a pointer would not.
            group = groupOf.insert(identity, groups.size());
            groups.emplace_back();
        }
        groups[*group].push_back(place);
    }
    // Places with identities A, B, none, A give the groups 0, 3 and 1; the second is erased here.
    // This comes last, as it shifts the indexes held in `groupOf`.
    std::erase_if(groups, [](const std::vector<int> &group) { return group.size() < 2; });
    return groups;
}

}  // namespace StudentIdentity
