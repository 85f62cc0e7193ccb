// Taking in the table as the database now holds it, after other programs wrote to it.
#include "records/dataset/TableDataSet.h"

#include "records/dataset/FilterExpression.h"
#include "records/dataset/PackedRowText.h"
#include "records/engines/TableStorage.h"
#include "records/UserFacingError.h"

#include <algorithm>

void TableDataSet::reread()
{
    checkActive();
    StoredTable table = m_storage->readAll();
    takeStoredTable(table);
}

void TableDataSet::takeStoredTable(StoredTable &table)
{
    // Above this many rows changed or new in an ordered view, ordering it anew is the quicker way.
    constexpr std::size_t manyRowsAtOnce = 1000;
    if (!isActive() || m_keyField < 0)
        return;
    const bool sameColumns = std::equal(table.columns.begin(), table.columns.end(), m_fields.begin(), m_fields.end(),
                                        [](const StoredColumn &a, const StoredColumn &b) { return a.name == b.name; });
    if (!sameColumns)
        throw DatabaseError(QStringLiteral("Столбцы таблицы «%1» изменились после её открытия; список покажет "
                                           "изменения после перезапуска программы")
                                .arg(m_table));
    std::optional<FilterExpression> filter;
    if (!m_filter.isEmpty())
        filter = parseFilter(m_filter);

    const std::size_t known = m_rows.size();
    // The rows by key: sorted once (they mostly come sorted already), then searched.
    std::vector<std::pair<qint64, std::uint32_t>> rowOfKey;
    rowOfKey.reserve(known);
    for (std::uint32_t row = 0; row < known; ++row)
        if (!m_rows[row].isEmpty())
            rowOfKey.emplace_back(keyOf(m_rows[row]), row);
    std::sort(rowOfKey.begin(), rowOfKey.end());
    const bool hasCurrent = m_current >= 0 && m_view[m_current] != pendingRow;
    const std::uint32_t current = hasCurrent ? m_view[m_current] : pendingRow;

    // Rows by key: the same, changed, new; then those no longer there.
    std::vector<bool> seen(known);
    std::vector<std::uint32_t> changed;
    for (PackedRow &fresh : table.rows) {
        const qint64 key = keyOf(fresh);
        const auto found = std::lower_bound(rowOfKey.begin(), rowOfKey.end(), std::pair(key, std::uint32_t(0)));
        if (found == rowOfKey.end() || found->first != key) {
            m_rows.push_back(std::move(fresh));
            continue;
        }
        const std::uint32_t row = found->second;
        seen[row] = true;
        if (row == current && m_state == DataSetState::Edit) {
            // The original stays, so that the write sees the change; a change undone meanwhile is none.
            if (m_rows[row].sameAs(fresh))
                m_storedMeanwhile.reset();
            else
                m_storedMeanwhile = std::move(fresh);
        } else if (!m_rows[row].sameAs(fresh)) {
            replaceRow(row, std::move(fresh));
            changed.push_back(row);
        }
    }
    std::vector<std::uint32_t> gone;
    for (std::uint32_t row = 0; row < known; ++row)
        if (!seen[row] && !m_rows[row].isEmpty() && row != current)
            gone.push_back(row);
    const bool currentGoneBefore = m_currentGone;
    if (hasCurrent)
        m_currentGone = !seen[current];
    // Asked once, when the current record goes: the list then tells a destruction as such.
    if (m_currentGone && !currentGoneBefore)
        destruction(keyOf(m_rows[current]));

    std::vector<int> viewOf(known, -1);
    for (int viewRow = 0; viewRow < recordCount(); ++viewRow)
        if (m_view[viewRow] != pendingRow && m_view[viewRow] < known)
            viewOf[m_view[viewRow]] = viewRow;
    Utf8Scratch scratch;
    std::vector<int> leaving;
    std::vector<std::uint32_t> joining;
    for (std::uint32_t row : gone) {
        m_rows[row] = PackedRow();
        if (viewOf[row] >= 0)
            leaving.push_back(viewOf[row]);
    }
    for (std::uint32_t row : changed) {
        const bool matches = matchesFilter(m_rows[row], filter, scratch);
        if (viewOf[row] >= 0 && !matches && row != current)
            leaving.push_back(viewOf[row]);
        else if (viewOf[row] < 0 && matches)
            joining.push_back(row);
    }
    for (std::uint32_t row = std::uint32_t(known); row < m_rows.size(); ++row)
        if (matchesFilter(m_rows[row], filter, scratch))
            joining.push_back(row);

    removeFromView(std::move(leaving));
    if (!changed.empty()) {
        std::vector<bool> isChanged(known);
        for (std::uint32_t row : changed)
            isChanged[row] = true;
        for (int viewRow = 0; viewRow < recordCount(); ++viewRow)
            if (m_view[viewRow] < known && isChanged[m_view[viewRow]])
                notify([viewRow](DataSetObserver &o) { o.rowChanged(viewRow); });
    }
    if (m_currentGone != currentGoneBefore)
        notify([this](DataSetObserver &o) { o.rowChanged(m_current); });
    if (m_order.isSet() && m_state != DataSetState::Insert && changed.size() + joining.size() > manyRowsAtOnce) {
        // A bulk change elsewhere: the view is ordered anew at once, not row by row; the grid keeps
        // the current record current.
        m_view.insert(m_view.end(), joining.begin(), joining.end());
        m_order.sort(m_view, m_rows);
        if (hasCurrent)
            m_current = viewRowOf(current);
        notify([](DataSetObserver &o) { o.viewReset(); });
    } else if (m_order.isSet()) {
        // Changed rows all leave the view before each comes back at its place, since a place is
        // found among rows in order. The current record keeps its place until it is written, as
        // with any other change.
        std::vector<bool> moves(known);
        for (std::uint32_t row : changed)
            moves[row] = row != current;
        std::vector<int> leavingForNow;
        std::vector<std::uint32_t> moving;
        for (int viewRow = 0; viewRow < recordCount(); ++viewRow)
            if (m_view[viewRow] < known && moves[m_view[viewRow]]) {
                leavingForNow.push_back(viewRow);
                moving.push_back(m_view[viewRow]);
            }
        removeFromView(std::move(leavingForNow));
        for (const std::vector<std::uint32_t> *rows : {&moving, &joining})
            for (std::uint32_t row : *rows)
                insertIntoOrder(row);
    } else if (!joining.empty()) {
        const int first = recordCount();
        m_view.insert(m_view.end(), joining.begin(), joining.end());
        notify([first, count = int(joining.size())](DataSetObserver &o) { o.rowsInserted(first, count); });
    }
    // A list that was empty makes its first row current, as opening the register does, so that
    // typing and moving work on it.
    if (m_current < 0 && recordCount() > 0) {
        m_current = 0;
        notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
    }
}
