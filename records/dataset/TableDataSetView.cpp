// The view: moving by search, the filter, the order, and rows joining and leaving it.
#include "records/dataset/TableDataSet.h"

#include "records/dataset/FilterExpression.h"
#include "records/dataset/PackedRowText.h"
#include "records/TextMatching.h"

#include <algorithm>

// True only if the whole value is equal, ignoring case. A null matches nothing, not even an empty
// text.
bool TableDataSet::rowMatchesText(std::uint32_t row, int field, const QString &text) const
{
    thread_local Utf8Scratch scratch;
    const PackedRow &packed = m_rows[row];
    if (packed.isEmpty() || packed.isNull(field))
        return false;
    return scratch.decode(packed.utf8(field)).compare(text, Qt::CaseInsensitive) == 0;
}

bool TableDataSet::locate(const QString &fieldName, const QString &text)
{
    checkActive();
    writePendingChanges();
    const int field = fieldIndex(fieldName);
    if (field < 0)
        return false;
    // The view's rows alone: a match elsewhere would not be shown.
    for (int viewRow = 0; viewRow < recordCount(); ++viewRow) {
        const std::uint32_t row = m_view[viewRow];
        if (row != pendingRow && rowMatchesText(row, field, text)) {
            moveCurrent(viewRow, DataSetObserver::Scroll::Centre);
            return true;
        }
    }
    return false;
}

// Starts at the neighbour of the current row and goes round once, so the current row itself is
// looked at last. The first matching field in column order wins, and the key is not searched.
std::optional<TableDataSet::Found> TableDataSet::find(const QString &text, Direction direction)
{
    checkActive();
    writePendingChanges();
    if (m_current < 0)
        return std::nullopt;
    TextMatching::Finder finder(text);
    Utf8Scratch scratch;
    const int count = recordCount();
    // With 5 rows and row 0 current, backward adds 4 and reaches row 4 without a negative
    // remainder.
    const int step = direction == Direction::Forward ? 1 : count - 1;  // backward: -1, modulo count
    int viewRow = m_current;
    for (int passed = 1; passed <= count; ++passed) {
        viewRow = (viewRow + step) % count;
        if (isDeletedElsewhere(viewRow))
            continue;
        const PackedRow &packed = m_rows[m_view[viewRow]];
        for (int field = 0; field < fieldCount(); ++field) {
            // A folded text is as long as its UTF-16, which is never longer than its UTF-8.
            if (field == m_keyField || packed.isNull(field) || packed.utf8(field).size() < text.size())
                continue;
            if (finder.isIn(scratch.decode(packed.utf8(field)))) {
                // Forward from row 3 of 5, a hit in row 4 is not wrapped, one in row 0 is, and so
                // is one in row 3 itself after the full round.
                const bool wrapped = direction == Direction::Forward ? viewRow <= m_current : viewRow >= m_current;
                moveCurrent(viewRow, DataSetObserver::Scroll::Centre);
                return Found{field, wrapped};
            }
        }
    }
    return std::nullopt;
}

FilterExpression TableDataSet::parseFilter(const QString &expression) const
{
    return FilterExpression::parse(expression, [this](const QString &name) { return fieldIndex(name); });
}

void TableDataSet::setFilter(const QString &expression)
{
    if (expression == m_filter)
        return;
    if (!isActive()) {
        m_filter = expression;
        return;
    }
    std::optional<FilterExpression> parsed;  // none: no filter, every row
    // Parsed before anything is touched, so an exception here leaves the old filter, the view and
    // pending edits as they were.
    if (!expression.isEmpty())
        parsed = parseFilter(expression);
    writePendingChanges();
    if (m_currentGone) {  // the view is built anew: a record deleted elsewhere is not in it
        m_rows[m_view[m_current]] = PackedRow();
        m_currentGone = false;
    }
    std::vector<std::uint32_t> view;
    Utf8Scratch scratch;
    // Goes through the loaded rows and not the view, since rows the old filter hid may match now.
    for (std::uint32_t row = 0; row < m_rows.size(); ++row)
        if (!m_rows[row].isEmpty() && matchesFilter(m_rows[row], parsed, scratch))
            view.push_back(row);
    if (m_order.isSet())
        m_order.sort(view, m_rows);
    m_view = std::move(view);
    m_filter = expression;
    notify([](DataSetObserver &o) { o.viewReset(); });
    moveCurrent(isEmpty() ? -1 : 0);
}

void TableDataSet::setOrder(int field, bool descending)
{
    checkActive();
    if (field < 0 || field >= fieldCount())
        fail("Field index out of range");
    writePendingChanges();
    if (m_currentGone)
        dropDeletedCurrent();
    const std::uint32_t current = m_current >= 0 ? m_view[m_current] : pendingRow;
    m_order.set(field, descending);
    m_order.sort(m_view, m_rows);
    notify([](DataSetObserver &o) { o.viewReset(); });
    m_current = current == pendingRow ? -1 : viewRowOf(current);
    notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::Centre); });
}

int TableDataSet::viewRowOf(std::uint32_t row) const
{
    const auto found = std::find(m_view.begin(), m_view.end(), row);
    return found == m_view.end() ? -1 : int(found - m_view.begin());
}

// The view must be in order already and must not hold the row yet.
void TableDataSet::insertIntoOrder(std::uint32_t row)
{
    const int place = int(m_order.placeOf(row, m_view, m_rows));
    m_view.insert(m_view.begin() + place, row);
    // The record at the place itself moves down too: with m_current 4 and place 4 it becomes 5. An
    // index of -1 stays.
    for (int *index : {&m_current, &m_insertedFrom})
        if (*index >= place)
            ++*index;
    notify([place](DataSetObserver &o) { o.rowsInserted(place, 1); });
}

// The row is taken out before its place is sought, since its new value may break the order the
// search relies on. The place is thus counted without it and serves as its final index.
void TableDataSet::moveIntoOrder(int viewRow)
{
    const std::uint32_t row = m_view[viewRow];
    m_view.erase(m_view.begin() + viewRow);
    const int place = int(m_order.placeOf(row, m_view, m_rows));
    m_view.insert(m_view.begin() + place, row);
    if (place == viewRow)
        return;
    const bool wasCurrent = viewRow == m_current;
    // Moving from 2 to 5 shifts rows 3 to 5 up by one; moving from 5 to 2 shifts rows 2 to 4 down
    // by one.
    for (int *index : {&m_current, &m_insertedFrom}) {
        if (*index == viewRow)
            *index = place;
        else if (*index >= 0)
            *index += (*index >= place && *index < viewRow) - (*index > viewRow && *index <= place);
    }
    notify([viewRow](DataSetObserver &o) { o.rowsRemoved(viewRow, 1); });
    notify([place](DataSetObserver &o) { o.rowsInserted(place, 1); });
    if (wasCurrent)
        notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

// Takes the highest indexes first, so that those still to be removed stay valid. Neighbours go as
// one run: {2, 7, 3, 4} is removed as 7, then as 2 with count 3, and m_current 9 becomes 8, then
// 5. Indexes must not repeat, and the current row must not be among them, since m_current is not
// given another record here.
void TableDataSet::removeFromView(std::vector<int> viewRows)
{
    std::sort(viewRows.begin(), viewRows.end(), std::greater<>());
    for (std::size_t i = 0; i < viewRows.size();) {
        std::size_t end = i + 1;
        while (end < viewRows.size() && viewRows[end] == viewRows[end - 1] - 1)
            ++end;
        const int first = viewRows[end - 1], count = int(end - i);
        m_view.erase(m_view.begin() + first, m_view.begin() + first + count);
        for (int *place : {&m_current, &m_insertedFrom})
            if (*place >= first + count)
                *place -= count;
        notify([first, count](DataSetObserver &o) { o.rowsRemoved(first, count); });
        i = end;
    }
}

// Says nothing of the new current record; startInsert and setOrder do that once they are done.
void TableDataSet::dropDeletedCurrent()
{
    const int gone = dropCurrent();
    notify([gone](DataSetObserver &o) { o.rowsRemoved(gone, 1); });
}

// Tells no observer; the caller does, with the returned index. The row is emptied and not erased,
// since the view refers to rows by their position in m_rows. The next row becomes current, or the
// last, or -1 when none is left.
int TableDataSet::dropCurrent()
{
    const int gone = m_current;
    m_rows[m_view[gone]] = PackedRow();
    m_currentGone = false;
    m_view.erase(m_view.begin() + gone);
    m_current = std::min(gone, recordCount() - 1);
    return gone;
}
