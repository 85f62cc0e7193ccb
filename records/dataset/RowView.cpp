/*
 * Keeps the list of row numbers a data set shows, by place, and changes it in step with what the
 * observers are told. rebuild() makes the list anew by filtering the stored rows and sorting those
 * let through; after that, rows come and go through insert, append and remove, which tell before
 * and after each change, or through reorder, which tells one reset. The current place and the way
 * back from an insert are indexes into the same list, so a change to it has to carry them along. A
 * search by order works only among rows already in order, which is why rows out of order are taken
 * out or skipped first.
 */
#include "records/dataset/RowView.h"

#include "records/dataset/PackedRowText.h"
#include "records/dataset/StoredRows.h"

#include <algorithm>
#include <functional>

// lets() judges by the new filter from here on, while the places shown are still those the old one
// let through.
void RowView::setFilter(QString text, std::optional<FilterExpression> filter)
{
    m_filterText = std::move(text);
    m_filter = std::move(filter);
}

bool RowView::lets(const PackedRow &row) const
{
    // Kept between calls, one for each thread, so that a pass over the table does not set one up
    // for every row.
    thread_local Utf8Scratch scratch;
    return matchesFilter(row, m_filter, scratch);
}

void RowView::rebuild()
{
    // A filter may read any field: the offsets of all and the values of the first.
    constexpr int wholeHeader = 6;
    std::vector<std::uint32_t> places;
    for (std::uint32_t row = 0; row < m_rows.size(); ++row) {
        if (row + StoredRows::prefetchAhead < m_rows.size())
            m_rows[row + StoredRows::prefetchAhead].prefetch(wholeHeader);
        // A gone record's place holds an empty row, passed over before the filter reads any field
        // of it.
        if (!m_rows[row].isEmpty() && lets(m_rows[row]))
            places.push_back(row);
    }
    // Without an order nothing needs sorting: the pass went by row number, so the places are
    // already in table order.
    if (m_order.isSet())
        m_order.sort(places, m_rows.all());
    // Only stored rows were gathered, so a new record not yet written is no longer in the view.
    // The way back is forgotten below, as it was a place in the old list.
    m_places = std::move(places);
    m_current = isEmpty() ? -1 : 0;
    m_insertedFrom = -1;
    m_observers.tell([](DataSetObserver &o) { o.viewReset(); });
}

// Tells no one and keeps the filter: the caller tells the observers and sets another filter if it
// wants one.
void RowView::clear()
{
    m_places.clear();
    m_current = m_insertedFrom = -1;
    m_order.forgetAll();
}

void RowView::prepareOrder(int field, WorkProgress &progress)
{
    m_order.prepare(field, m_places, m_rows.all(), progress);
}

void RowView::sortAgain()
{
    reorder([this](std::vector<std::uint32_t> &places) { m_order.sort(places, m_rows.all()); });
}

void RowView::reverse()
{
    // Taken as a row number, since its place means nothing once the rows are turned round.
    const std::uint32_t current = currentRow();
    reorder([&](std::vector<std::uint32_t> &places) {
        std::reverse(places.begin(), places.end());
        // A current record changed elsewhere keeps its place until it is written, out of the
        // order; among rows reversed it goes to its place in the new one.
        const auto at = current == pendingRow ? places.end() : std::find(places.begin(), places.end(), current);
        if (at == places.end())
            return;
        // Taken out first, so that the search sees only rows in order. The size passed as the
        // skipped place is past the last row and so skips none.
        places.erase(at);
        places.insert(places.begin() + std::ptrdiff_t(m_order.placeOf(current, places, m_rows.all(), places.size())), current);
    });
}

void RowView::reorder(const std::function<void(std::vector<std::uint32_t> &)> &arrange)
{
    // With places 5, new, 2, 8 the new record stands above row 2. Once it is out and the rest
    // sorted to 2, 5, 8, it goes back above row 2, giving new, 2, 5, 8.
    const auto pending = std::find(m_places.begin(), m_places.end(), pendingRow);
    const bool hasPending = pending != m_places.end();
    // The new record goes back above the row it was made above.
    const std::uint32_t below = hasPending && pending + 1 != m_places.end() ? *(pending + 1) : pendingRow;
    const std::uint32_t current = currentRow(), backTo = m_insertedFrom >= 0 ? at(m_insertedFrom) : pendingRow;
    // currentRow() gives pendingRow both for a new record and for none, so this tells the two
    // apart. It is worked out before the erase, which makes `pending` unusable.
    const bool currentPending = hasPending && m_current == int(pending - m_places.begin());
    if (hasPending)
        m_places.erase(pending);
    arrange(m_places);
    if (hasPending) {
        const auto place = below == pendingRow ? m_places.end() : std::find(m_places.begin(), m_places.end(), below);
        m_places.insert(place, pendingRow);
    }
    // When `current` is pendingRow here, there was no current record, and m_current stays -1.
    m_current = currentPending ? placeOf(pendingRow) : current == pendingRow ? m_current : placeOf(current);
    m_insertedFrom = backTo == pendingRow ? m_insertedFrom : placeOf(backTo);
    m_observers.tell([](DataSetObserver &o) { o.viewReset(); });
}

// `from` is 0 or more, so a mark of -1 stays -1. After an insert at 2, a current place of 2
// becomes 3 and a place of 1 stays.
void RowView::shift(int from, int by)
{
    for (int *place : {&m_current, &m_insertedFrom})
        if (*place >= from)
            *place += by;
}

void RowView::insert(int place, std::uint32_t row)
{
    m_observers.tell([place](DataSetObserver &o) { o.rowsAboutToBeInserted(place, 1); });
    m_places.insert(m_places.begin() + place, row);
    // Done before rowsInserted is told, so that an observer asking for the current record then
    // gets the same row as before.
    shift(place, 1);
    m_observers.tell([place](DataSetObserver &o) { o.rowsInserted(place, 1); });
}

int RowView::placeInOrder(std::uint32_t row, int skipped)
{
    return int(m_order.placeOf(row, m_places, m_rows.all(), skipped >= 0 ? std::size_t(skipped) : m_places.size()));
}

void RowView::join(std::uint32_t row)
{
    // The current record may hold values changed elsewhere and keep its place until it is
    // written; a new record is always the current one.
    insert(m_order.isSet() ? placeInOrder(row, m_current) : size(), row);
}

// No mark needs moving, as the rows come after every place there is. In a view that was empty the
// current place stays -1 until it is set.
void RowView::append(const std::vector<std::uint32_t> &rows)
{
    if (rows.empty())
        return;
    const int first = size(), count = int(rows.size());
    m_observers.tell([first, count](DataSetObserver &o) { o.rowsAboutToBeInserted(first, count); });
    m_places.insert(m_places.end(), rows.begin(), rows.end());
    m_observers.tell([first, count](DataSetObserver &o) { o.rowsInserted(first, count); });
}

void RowView::remove(std::vector<int> places)
{
    // From the last place to the first, so that taking out one run leaves the places of the runs
    // still to come right. Places 2, 7, 3, 6 become 7, 6, 3, 2 and leave as two runs, 6 to 7 and
    // then 2 to 3. Each place must be given once.
    std::sort(places.begin(), places.end(), std::greater<>());
    for (std::size_t i = 0; i < places.size();) {
        std::size_t end = i + 1;
        while (end < places.size() && places[end] == places[end - 1] - 1)
            ++end;
        const int first = places[end - 1], count = int(end - i);
        m_observers.tell([first, count](DataSetObserver &o) { o.rowsAboutToBeRemoved(first, count); });
        m_places.erase(m_places.begin() + first, m_places.begin() + first + count);
        // The current record that left leaves none until the caller says which; the way back
        // from an insert goes to the record after the one that left.
        const auto left = [first, count](int place) { return place >= first && place < first + count; };
        m_current = left(m_current) ? -1 : m_current >= first + count ? m_current - count : m_current;
        // size() is already the new one here. If the last of five rows leaves, min(4, 3) gives the
        // row before it; if the view is now empty, the result is -1.
        m_insertedFrom = left(m_insertedFrom)            ? std::min(first, size() - 1)
            : m_insertedFrom >= first + count ? m_insertedFrom - count
                                              : m_insertedFrom;
        m_observers.tell([first, count](DataSetObserver &o) { o.rowsRemoved(first, count); });
        i = end;
    }
}

bool RowView::moveIntoOrder(int place)
{
    if (!m_order.isSet())
        return false;
    const std::uint32_t row = at(place);
    // Taken out without telling, only to search among the other rows. The skipped place is counted
    // in this shorter list: with the row at 1 and the current record at 3, it is 2.
    m_places.erase(m_places.begin() + place);
    const int to = placeInOrder(row, place == m_current ? -1 : m_current > place ? m_current - 1 : m_current);
    // Put back, so that observers told of the removal still find the row at its old place.
    m_places.insert(m_places.begin() + place, row);
    if (to == place)
        return false;
    // Noted now, because remove() leaves no current record and sends the way back to a neighbour.
    const bool wasCurrent = place == m_current, wasInsertedFrom = place == m_insertedFrom;
    remove({place});
    insert(to, row);
    if (wasCurrent)
        m_current = to;
    if (wasInsertedFrom)
        m_insertedFrom = to;
    return true;
}

// Rows 7, 3, 7 are sorted as (3, 1), (7, 0), (7, 2); when the view shows row 7 at place 4, the
// first and third answers become 4. It is meant for stored rows, as the marks take a byte for each
// number up to the largest asked.
std::vector<int> RowView::placesOf(const std::vector<std::uint32_t> &rows) const
{
    std::vector<int> found(rows.size(), -1);
    if (rows.empty())
        return found;
    // The rows sorted with where they were asked, and marked, so that the pass over the view looks
    // further only at the few places that show one.
    std::vector<std::pair<std::uint32_t, std::size_t>> asked;
    asked.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        asked.emplace_back(rows[i], i);
    std::sort(asked.begin(), asked.end());
    std::vector<char> marked(std::size_t(asked.back().first) + 1);
    for (const auto &[row, i] : asked)
        marked[row] = 1;
    for (int place = 0; place < size(); ++place) {
        const std::uint32_t row = at(place);
        if (row >= marked.size() || !marked[row])
            continue;
        // Index 0 finds the first pair of this row, and the loop goes on to answer each time it
        // was asked.
        for (auto it = std::lower_bound(asked.begin(), asked.end(), std::pair(row, std::size_t(0)));
             it != asked.end() && it->first == row; ++it)
            found[it->second] = place;
    }
    return found;
}

int RowView::placeOf(std::uint32_t row) const
{
    const auto found = std::find(m_places.begin(), m_places.end(), row);
    return found == m_places.end() ? -1 : int(found - m_places.begin());
}
