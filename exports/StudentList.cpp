/*
 * Fixes the columns once, in the constructor, by walking the table's fields and passing over the
 * key; values are then fetched from the listed rows on demand through each column's field number.
 * columnWidths() measures what value() returns, so the widths suit the text as shown, not as
 * stored.
 */
#include "exports/StudentList.h"

#include "records/StudentRecord.h"
#include "records/dataset/TableDataSet.h"
#include "records/yearend/ArchiveColumns.h"

#include <algorithm>

namespace {

// Counts UTF-16 units; a text without line breaks is one line, and an empty one gives 0.
int longestLine(const QString &text)
{
    int longest = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        longest = std::max(longest, int(line.size()));
    return longest;
}

}  // namespace

StudentList::StudentList(const ListedRows &rows) : m_rows(rows)
{
    const TableDataSet &table = rows.table();
    for (int field = 0; field < table.fieldCount(); ++field) {
        const QString &name = table.fieldName(field);
        if (name == StudentRecord::keyField)
            continue;
        // The size before push_back() is the number this column is about to get; it differs from
        // `field` once the key has been passed over.
        if (ArchiveColumns::isDate(name))
            m_dateColumn = int(m_fields.size());
        m_fields.push_back(field);
        m_headings.push_back(ArchiveColumns::captionOf(name));
    }
}

int StudentList::rowCount() const
{
    return m_rows.count();
}

std::optional<QString> StudentList::value(int row, int column) const
{
    const std::optional<QString> stored = m_rows.value(row, m_fields[std::size_t(column)]);
    return column == m_dateColumn ? ArchiveColumns::shownDate(stored) : stored;
}

std::vector<double> StudentList::columnWidths() const
{
    std::vector<int> longest;
    for (const QString &heading : m_headings)
        longest.push_back(longestLine(heading));
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            if (const std::optional<QString> text = value(row, column))
                longest[std::size_t(column)] = std::max(longest[std::size_t(column)], longestLine(*text));
        }
    }
    // A longest line of 20 characters gives 20 * 1.1 + 2 = 24; one of 3 gives 5.3 and is raised to
    // 6, one of 53 gives 60.3 and is cut to 60.
    std::vector<double> widths;
    // Cyrillic letters are a little wider than the digit, and headings are bold.
    for (int characters : longest)
        widths.push_back(std::clamp(characters * 1.1 + 2.0, 6.0, 60.0));
    return widths;
}
