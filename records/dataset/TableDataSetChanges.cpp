// Taking in what other programs committed: the records the journal names, or the whole table.
#include "records/dataset/TableDataSet.h"

#include "records/engines/TableStorage.h"
#include "records/UserFacingError.h"

#include <algorithm>

#include <malloc.h>

void TableDataSet::reread(WorkProgress &progress)
{
    checkActive();
    StoredTable table = m_storage->readAll(progress, tableRecordCount());
    takeStoredTable(table);
    // The rows not taken, most of them, go back to the system, not only to the heap.
    table.rows = std::vector<PackedRow>();
    malloc_trim(0);
}

void TableDataSet::checkColumns(const std::vector<StoredColumn> &columns) const
{
    const bool same = std::equal(columns.begin(), columns.end(), m_fields.begin(), m_fields.end(),
                                 [](const StoredColumn &a, const StoredColumn &b) { return a.name == b.name; });
    if (!same)
        throw DatabaseError(QStringLiteral("Столбцы таблицы «%1» изменились после её открытия; список покажет "
                                           "изменения после перезапуска программы")
                                .arg(m_table));
}

void TableDataSet::takeChanges(TableChanges &changes)
{
    if (!isActive() || m_keyField < 0)
        return;
    checkColumns(changes.columns);
    // A record after the rows read so far comes with the rest, read after this change; a new
    // record this program wrote there is held already, and follows its changes.
    if (m_readUpTo)
        std::erase_if(changes.records, [this](const ChangedRecord &record) {
            return record.key > *m_readUpTo && !m_rows.placeOf(record.key);
        });
    takeRecords(changes.records);
}

void TableDataSet::takeFollowingRows(std::vector<PackedRow> &rows, bool last)
{
    if (!isActive() || isWhole())
        return;
    const qint64 upTo = rows.empty() ? *m_readUpTo : m_rows.keyOf(rows.back());
    std::vector<ChangedRecord> records;
    records.reserve(rows.size());
    for (PackedRow &row : rows) {
        const qint64 key = m_rows.keyOf(row);
        records.push_back({key, std::move(row)});
    }
    m_readUpTo = upTo;
    takeRecords(records);
    if (last)
        m_readUpTo.reset();
}

void TableDataSet::awaitWholeTable()
{
    if (isWhole())
        return;
    if (m_awaitWhole)
        m_awaitWhole();
    else
        reread();
}

void TableDataSet::takeStoredTable(StoredTable &table)
{
    if (!isActive() || m_keyField < 0)
        return;
    checkColumns(table.columns);
    m_readPosition = table.position;
    // What differs from the rows held: rows new or changed, and the records no longer there. The
    // current record always counts, since a change to it undone meanwhile is news as well.
    const std::uint32_t current = m_view.currentRow();
    std::vector<bool> seen(m_rows.size());
    std::vector<ChangedRecord> records;
    for (PackedRow &fresh : table.rows) {
        const qint64 key = m_rows.keyOf(fresh);
        const std::optional<std::uint32_t> place = m_rows.placeOf(key);
        if (place) {
            seen[*place] = true;
            if (*place != current && m_rows[*place].sameAs(fresh))
                continue;
        }
        records.push_back({key, std::move(fresh)});
    }
    for (std::uint32_t row = 0; row < seen.size(); ++row)
        if (!seen[row] && !m_rows[row].isEmpty())
            records.push_back({m_rows.keyAt(row), std::nullopt});
    takeRecords(records);
    m_readUpTo.reset();
}

void TableDataSet::takeRecords(std::vector<ChangedRecord> &records)
{
    // Above this many rows changed or new in an ordered view, ordering it anew is the quicker way.
    constexpr std::size_t manyRowsAtOnce = 1000;
    const std::uint32_t current = m_view.currentRow();
    const bool currentGoneBefore = m_currentGone;

    std::vector<std::uint32_t> changed, gone, added;
    for (ChangedRecord &record : records) {
        const std::optional<std::uint32_t> place = m_rows.placeOf(record.key);
        if (!place) {
            if (record.row)
                added.push_back(m_rows.add(*std::move(record.row)));
            continue;
        }
        const std::uint32_t row = *place;
        if (row == current) {
            m_currentGone = !record.row;
            if (!record.row)
                continue;
            if (m_state == DataSetState::Edit) {
                // The original stays, so that the write sees the change; a change undone meanwhile is none.
                m_edit.setStoredMeanwhile(m_rows[row].sameAs(*record.row) ? std::nullopt : std::move(record.row));
                continue;
            }
        }
        if (!record.row) {
            gone.push_back(row);
        } else if (!m_rows[row].sameAs(*record.row)) {
            replaceRow(row, *std::move(record.row));
            changed.push_back(row);
            if (row == current)
                m_currentOutsideFilter = !m_view.lets(m_rows[row]);
        }
    }
    // Asked once, when the current record goes: the list then tells a destruction as such.
    if (m_currentGone && !currentGoneBefore)
        destruction(m_rows.keyAt(current));

    // Where the rows concerned are shown, in one pass over the view.
    std::vector<std::uint32_t> concerned = gone;
    concerned.insert(concerned.end(), changed.begin(), changed.end());
    const std::vector<int> shownAt = m_view.placesOf(concerned);
    std::vector<int> leaving, staying;
    std::vector<std::uint32_t> joining;
    for (std::size_t i = 0; i < concerned.size(); ++i) {
        const std::uint32_t row = concerned[i];
        const int place = shownAt[i];
        const bool isGone = i < gone.size();
        const bool lets = !isGone && m_view.lets(m_rows[row]);
        // A current record changed out of the filter stays until the user moves.
        if (place >= 0 && (isGone || (!lets && row != current)))
            leaving.push_back(place);
        else if (place >= 0)
            staying.push_back(place);
        else if (lets)
            joining.push_back(row);
    }
    for (std::uint32_t row : added)
        if (m_view.lets(m_rows[row]))
            joining.push_back(row);

    m_view.remove(leaving);
    for (std::uint32_t row : gone)
        m_rows.drop(row);  // after the view, whose observers read them until they left
    // The rows that stay moved up by the rows that left above them.
    std::sort(leaving.begin(), leaving.end());
    for (int &place : staying)
        place -= int(std::lower_bound(leaving.begin(), leaving.end(), place) - leaving.begin());
    for (int place : staying)
        m_observers.tell([place](DataSetObserver &o) { o.rowChanged(place); });
    if (m_currentGone != currentGoneBefore)
        m_observers.tell([this](DataSetObserver &o) { o.rowChanged(recNo()); });

    if (!m_view.order().isSet()) {
        m_view.append(joining);
    } else if (staying.size() + joining.size() > manyRowsAtOnce) {
        // A bulk change elsewhere: the view is ordered anew at once, not row by row; the grid keeps
        // the current record current.
        m_view.append(joining);
        m_view.sortAgain();
    } else {
        // Changed rows move to their places, the current record keeping its own until it is
        // written, as with any other change; then new rows join at theirs. A place is found among
        // rows in order, so several changed rows all leave before each comes back.
        std::erase(staying, recNo());
        if (staying.size() == 1) {
            m_view.moveIntoOrder(staying.front());
        } else {
            std::vector<std::uint32_t> moving;
            for (int place : staying)
                moving.push_back(m_view.at(place));
            m_view.remove(staying);
            joining.insert(joining.begin(), moving.begin(), moving.end());
        }
        for (std::uint32_t row : joining)
            m_view.join(row);
    }
    // A list that was empty makes its first row current, as opening the register does, so that
    // typing and moving work on it.
    if (recNo() < 0 && recordCount() > 0) {
        m_view.setCurrent(0);
        m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
    }
}
