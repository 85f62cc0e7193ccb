/*
 * Lays out and fills the group list one page at a time. The constructor sorts the row numbers into
 * groups; next() lays out the current group as a whole, since its number of pages must be known
 * before its first page is made, and makePage() fills one page from that layout. m_group, m_page
 * and m_laidOut keep the place between calls. text() serves both measuring and filling, and
 * m_reported keeps the second pass from reporting an error again.
 */
#include "report/GroupList.h"

#include "records/WorkProgress.h"
#include "records/journal/Organization.h"
#include "records/dataset/TableDataSet.h"
#include "records/yearend/ArchiveColumns.h"
#include "report/PageDrawing.h"
#include "report/ReportFiller.h"
#include "report/ReportTemplate.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct Group {
    QString name;
    std::vector<int> rows;  // of the listed rows, in their order
};

// Groups by exact text, a null group counting as the empty name. Rows reading Б, А, Б give Б {0,
// 2} and А {1}, then sorted to А, Б. index holds positions because push_back may move the groups;
// after the sort those positions no longer match.
std::vector<Group> groupsOf(const ListedRows &rows)
{
    const int groupField = rows.table().fieldIndex(QStringLiteral("Группа"));
    std::vector<Group> groups;
    QHash<QString, std::size_t> index;
    for (int row = 0; row < rows.count(); ++row) {
        const QString name = rows.value(row, groupField).value_or(QString());
        const auto found = index.constFind(name);
        if (found == index.constEnd()) {
            index.insert(name, groups.size());
            groups.push_back({name, {row}});
        } else {
            groups[*found].rows.push_back(row);
        }
    }
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const Group &a, const Group &b) { return collator.compare(a.name, b.name) < 0; });
    return groups;
}

using FieldValue = std::function<std::optional<QString>(const QString &field)>;

// A cell's height beyond its lines: the insets and the rule, with room.
constexpr qreal cellPadding = 4;

// Where a group's students go: the first row of each page, the rows' tops and heights.
struct GroupLayout {
    // One entry per page, while tops and heights have one per row; the numbers count within the
    // group.
    std::vector<std::size_t> pageStarts;
    std::vector<qreal> tops;
    std::vector<qreal> heights;
};

}  // namespace

class GroupListPages::Filling {
public:
    // The template is kept by reference and must outlive this object.
    Filling(const ListTemplate &list, const ListedRows &rows, const Heading &heading)
        : m_list(list), m_rows(rows), m_heading(heading), m_groups(groupsOf(rows))
    {
    }

    std::optional<PreparedPage> next()
    {
        // True at the start of a non-empty list, as both m_page and the page count are 0. Once a
        // group's pages are used up, m_laidOut tells whether to move to the next group or lay out
        // the current one. Each group has a row and so gets a page, which ends the loop.
        while (m_group < m_groups.size() && m_page == m_layout.pageStarts.size()) {
            if (m_laidOut) {
                ++m_group;
                m_laidOut = false;
            } else {
                layOut(m_groups[m_group]);
            }
        }
        if (m_group >= m_groups.size())
            return std::nullopt;
        return makePage(m_groups[m_group]);
    }

    int placed = 0;
    QStringList errors;

private:
    // A field of another data set, or one that value() does not know, adds nothing to the text. It
    // is reported once per item name across all pages.
    QString text(const TemplateItem &item, const FieldValue &value)
    {
        QString text;
        for (const ContentPart &part : item.parts) {
            if (!part.isField()) {
                text += part.literal;
                continue;
            }
            const std::optional<QString> filled = part.dataSet == m_list.dataSetName ? value(part.field) : std::nullopt;
            if (filled)
                text += *filled;
            else if (!m_reported.contains(item.name)) {
                m_reported.insert(item.name);
                errors.append(bindingError(item.name, part, m_list.dataSetName));
            }
        }
        return text;
    }

    // A field the table lacks gives none, which text() reports; a stored null becomes empty text
    // and is no error. The number is the place in the group, so it runs on from page to page.
    FieldValue studentValue(const Group &group, std::size_t i) const
    {
        return [this, row = group.rows[i], i](const QString &field) -> std::optional<QString> {
            if (field == u"№")
                return QString::number(i + 1);
            const int column = m_rows.table().fieldIndex(field);
            if (column < 0)
                return std::nullopt;
            const std::optional<QString> stored = m_rows.value(row, column);
            return (ArchiveColumns::isDate(field) ? ArchiveColumns::shownDate(stored) : stored).value_or(QString());
        };
    }

    // Each row as tall as its longest value needs, but no taller than a page's rows; a page
    // takes one row at least, however tall, so that the filling always ends.
    void layOut(const Group &group)
    {
        const qreal room = m_list.rowsBottom - m_list.rowsTop;
        m_layout = {};
        qreal top = m_list.rowsTop;
        for (std::size_t i = 0; i < group.rows.size(); ++i) {
            const FieldValue value = studentValue(group, i);
            qreal height = m_list.rowHeight;
            for (const TemplateItem &item : m_list.rowItems) {
                const QString shown = text(item, value);
                height = std::max(height, PageDrawing::textHeight(shown, m_list.fontFamily, item.fontPoints(),
                                                                  item.box.width()) + cellPadding);
            }
            height = std::min(height, room);
            // With rowsTop 100, rowsBottom 700 and rows 250 tall, the tops are 100 and 350; the
            // third row would end at 850, so it opens a new page at 100 and pageStarts is {0, 2}.
            if (i == 0 || top + height > m_list.rowsBottom) {
                m_layout.pageStarts.push_back(i);
                top = m_list.rowsTop;
            }
            m_layout.tops.push_back(top);
            m_layout.heights.push_back(height);
            top += height;
        }
        m_page = 0;
        m_laidOut = true;
    }

    PreparedPage makePage(const Group &group)
    {
        PreparedPage page{m_list.pageLayout, {}};
        const QString pageNumber = QString::number(m_page + 1);
        const QString pageCount = QString::number(m_layout.pageStarts.size());
        const FieldValue pageValue = [&](const QString &field) -> std::optional<QString> {
            if (field == u"Организация")
                return m_heading.institution;
            if (field == u"Группа")
                return group.name;
            if (field == u"Студентов")
                return QString::number(group.rows.size());
            if (field == u"Дата")
                return m_heading.date.toString(QStringLiteral("dd.MM.yyyy"));
            if (field == u"Страница")
                return pageNumber;
            if (field == u"Страниц")
                return pageCount;
            return std::nullopt;
        };
        for (const TemplateItem &item : m_list.pageItems)
            page.texts.append({item.name, item.box, m_list.fontFamily, item.fontPoints(), item.bottomRule, text(item, pageValue)});
        const std::size_t first = m_layout.pageStarts[m_page];
        // The last page has no next start and runs to the group's end: starts {0, 2} with 3 rows
        // give rows 0 and 1, then row 2.
        const std::size_t end = m_page + 1 < m_layout.pageStarts.size() ? m_layout.pageStarts[m_page + 1] : group.rows.size();
        for (std::size_t i = first; i < end; ++i) {
            const FieldValue value = studentValue(group, i);
            for (const TemplateItem &item : m_list.rowItems) {
                // A row item's top is measured from the top of its row, and the laid-out height
                // replaces the template's.
                const QRectF box(item.box.left(), m_layout.tops[i] + item.box.top(), item.box.width(), m_layout.heights[i]);
                page.texts.append({item.name, box, m_list.fontFamily, item.fontPoints(), item.bottomRule, text(item, value)});
            }
        }
        placed += int(end - first);
        ++m_page;
        return page;
    }

    const ListTemplate &m_list;
    ListedRows m_rows;
    Heading m_heading;
    std::vector<Group> m_groups;
    std::size_t m_group = 0;
    bool m_laidOut = false;  // whether m_layout is that of m_group
    GroupLayout m_layout;
    std::size_t m_page = 0;  // the next page of the group
    QSet<QString> m_reported;
};

GroupListPages::GroupListPages(const ListTemplate &list, const ListedRows &rows, const Heading &heading)
    : m_filling(std::make_unique<Filling>(list, rows, heading))
{
}

// Defined here, where Filling is complete, because unique_ptr needs the full type to delete it.
GroupListPages::~GroupListPages() = default;

std::optional<PreparedPage> GroupListPages::next()
{
    return m_filling->next();
}

int GroupListPages::studentsPlaced() const
{
    return m_filling->placed;
}

// Grows while pages are made, so it is complete only when next() has returned none.
const QStringList &GroupListPages::errors() const
{
    return m_filling->errors;
}

GroupListPages::Heading listHeading(const Connection &connection, const QDate &date)
{
    // Only a DatabaseError leaves the institution empty; other exceptions reach the caller.
    try {
        return {date, OrganizationSettings::read(connection).name};
    } catch (const DatabaseError &) {
        return {date, QString()};
    }
}

// Holds all the pages in memory, unlike GroupListPages. An exception from advance() drops the
// pages made so far. The errors are copied after the loop, since any group's layout may add some.
PreparedReport fillGroupList(const ListTemplate &list, const ListedRows &rows, const GroupListPages::Heading &heading,
                             WorkProgress &progress)
{
    GroupListPages pages(list, rows, heading);
    PreparedReport report;
    while (std::optional<PreparedPage> page = pages.next()) {
        report.pages.append(std::move(*page));
        progress.advance(pages.studentsPlaced(), rows.count());
    }
    report.errors = pages.errors();
    return report;
}
