// The view: moving by search, the filter, the order, and the current record leaving it.
#include "records/dataset/TableDataSet.h"

#include "records/dataset/FilterExpression.h"
#include "records/dataset/PackedRowText.h"
#include "records/TextMatching.h"

#include <algorithm>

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
        const std::uint32_t row = m_view.at(viewRow);
        if (row != pendingRow && rowMatchesText(row, field, text)) {
            moveCurrent(viewRow, DataSetObserver::Scroll::Centre);
            return true;
        }
    }
    return false;
}

std::optional<TableDataSet::Found> TableDataSet::find(const QString &text, Direction direction)
{
    checkActive();
    writePendingChanges();
    const int current = recNo();
    if (current < 0)
        return std::nullopt;
    TextMatching::Finder finder(text);
    Utf8Scratch scratch;
    const int count = recordCount();
    const int step = direction == Direction::Forward ? 1 : count - 1;  // backward: -1, modulo count
    int viewRow = current;
    for (int passed = 1; passed <= count; ++passed) {
        viewRow = (viewRow + step) % count;
        if (isDeletedElsewhere(viewRow))
            continue;
        const PackedRow &packed = m_rows[m_view.at(viewRow)];
        for (int field = 0; field < fieldCount(); ++field) {
            // A folded text is as long as its UTF-16, which is never longer than its UTF-8.
            if (field == m_keyField || packed.isNull(field) || packed.utf8(field).size() < text.size())
                continue;
            if (finder.isIn(scratch.decode(packed.utf8(field)))) {
                const bool wrapped = direction == Direction::Forward ? viewRow <= current : viewRow >= current;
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
    if (expression == filter())
        return;
    std::optional<FilterExpression> parsed;  // none: no filter, every row
    if (!isActive()) {
        m_view.setFilter(expression, std::nullopt);  // parsed when the table opens
        return;
    }
    if (!expression.isEmpty())
        parsed = parseFilter(expression);
    writePendingChanges();
    if (m_currentGone) {  // the view is built anew: a record deleted elsewhere is not in it
        m_rows.drop(m_view.currentRow());
        m_currentGone = false;
    }
    m_view.setFilter(expression, std::move(parsed));
    m_currentOutsideFilter = false;
    m_view.rebuild();
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::setOrder(int field, bool descending)
{
    checkActive();
    if (field < 0 || field >= fieldCount())
        fail("Field index out of range");
    writePendingChanges();
    if (m_currentGone)
        dropCurrent();
    const bool reversing = m_view.order().field() == field && m_view.order().isDescending() != descending;
    m_view.order().set(field, descending);
    if (reversing)
        m_view.reverse();
    else
        m_view.sortAgain();
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::Centre); });
}

void TableDataSet::leaveCurrentGone()
{
    if (!m_currentGone)
        return;
    dropCurrent();
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

int TableDataSet::dropCurrent()
{
    const int gone = recNo();
    const std::uint32_t row = m_view.currentRow();
    m_currentGone = false;
    m_view.remove({gone});
    m_rows.drop(row);  // after the view, whose observers read it until it left
    m_view.setCurrent(std::min(gone, recordCount() - 1));
    return gone;
}
