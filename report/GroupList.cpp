/*
 * Turns a table of students into numbered pages, one group after another. The rows are first
 * bucketed by group and sorted by name, then the pages are counted, and last each page is filled
 * item by item. Filling joins an item's literals and fields into one text and asks a callback for
 * a field's value: one callback knows the page, the other the current row. Binding errors gather
 * in a single Filling object and reach the report at the end; a table without rows gives no pages
 * and no errors.
 */
#include "report/GroupList.h"

#include "records/dataset/TableDataSet.h"
#include "report/ReportFiller.h"
#include "report/ReportTemplate.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

struct Group {
    QString name;
    std::vector<int> rows;  // of the view, in its order
};

// Buckets the rows in one pass in order of first appearance, then sorts the buckets. Rows with no
// value for the group share one bucket with an empty name.
std::vector<Group> groupsOf(const TableDataSet &table)
{
    const int groupField = table.fieldIndex(QStringLiteral("Группа"));
    std::vector<Group> groups;
    // Holds positions in groups, not pointers, as push_back may move the elements; the sort below
    // makes them stale, so it comes after the last lookup.
    QHash<QString, std::size_t> index;
    for (int row = 0; row < table.recordCount(); ++row) {
        const QString name = table.value(row, groupField).value_or(QString());
        const auto found = index.constFind(name);
        if (found == index.constEnd()) {
            index.insert(name, groups.size());
            groups.push_back({name, {row}});
        } else {
            groups[*found].rows.push_back(row);
        }
    }
    // Compares by Russian rules, as plain code points would put Ё before А. Names that compare
    // equal keep their order of first appearance.
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const Group &a, const Group &b) { return collator.compare(a.name, b.name) < 0; });
    return groups;
}

using FieldValue = std::function<std::optional<QString>(const QString &field)>;

class Filling {
public:
    explicit Filling(const ListTemplate &list) : m_list(list) {}

    void add(PreparedPage &page, const TemplateItem &item, double top, const FieldValue &value)
    {
        QString text;
        for (const ContentPart &part : item.parts) {
            if (!part.isField()) {
                text += part.literal;
                continue;
            }
            // A value that is present but empty is a filled field; only nullopt, or another data
            // set's name, counts as an error.
            const std::optional<QString> filled =
                part.dataSet == m_list.dataSetName ? value(part.field) : std::nullopt;
            if (filled)
                text += *filled;
            else if (!m_reported.contains(item.name)) {
                m_reported.insert(item.name);
                errors.append(bindingError(item.name, part, m_list.dataSetName));
            }
        }
        page.texts.append({item.name, item.box.translated(0, top), m_list.fontFamily, item.fontPoints(), item.bottomRule,
                           text});
    }

    QStringList errors;

private:
    const ListTemplate &m_list;
    // Kept by item name across all pages, so a bad expression repeated on every row is reported
    // once.
    QSet<QString> m_reported;
};

}  // namespace

PreparedReport fillGroupList(const ListTemplate &list, const TableDataSet &table, const QDate &date)
{
    const std::vector<Group> groups = groupsOf(table);
    const int perPage = list.rowsPerPage();
    // Counted before filling, since the first page may already show the total. The division rounds
    // up: 45 rows at 20 a page give (45 + 19) / 20 = 3.
    int pageCount = 0;
    for (const Group &group : groups)
        pageCount += int((group.rows.size() + perPage - 1) / perPage);  // a group has a student at least

    Filling filling(list);
    PreparedReport report;
    for (const Group &group : groups) {
        for (std::size_t first = 0; first < group.rows.size(); first += std::size_t(perPage)) {
            PreparedPage page{list.pageLayout, {}};
            const QString pageNumber = QString::number(report.pages.size() + 1);
            const FieldValue pageValue = [&](const QString &field) -> std::optional<QString> {
                if (field == u"Группа")
                    return group.name;
                if (field == u"Дата")
                    return date.toString(QStringLiteral("dd.MM.yyyy"));
                if (field == u"Страница")
                    return pageNumber;
                if (field == u"Страниц")
                    return QString::number(pageCount);
                return std::nullopt;
            };
            for (const TemplateItem &item : list.pageItems)
                filling.add(page, item, 0, pageValue);
            const std::size_t end = std::min(group.rows.size(), first + std::size_t(perPage));
            for (std::size_t i = first; i < end; ++i) {
                const int row = group.rows[i];
                const FieldValue rowValue = [&](const QString &field) -> std::optional<QString> {
                    // Counts within the group, so with 20 rows a page the group's second page
                    // starts at 21.
                    if (field == u"№")
                        return QString::number(i + 1);
                    const int column = table.fieldIndex(field);
                    if (column < 0)
                        return std::nullopt;
                    return table.value(row, column).value_or(QString());
                };
                const double top = list.rowsTop + double(i - first) * list.rowHeight;
                for (const TemplateItem &item : list.rowItems)
                    filling.add(page, item, top, rowValue);
            }
            report.pages.append(std::move(page));
        }
    }
    report.errors = filling.errors;
    return report;
}
