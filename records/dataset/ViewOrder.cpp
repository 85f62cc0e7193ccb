/*
 * Sorts a view's row indices by one field and finds where a single row belongs, comparing
 * collation keys in place of the texts. Keys are cached by field and row index: sort and placeOf
 * fill the ones they lack through keysFor, and before then reads them without a check. After a
 * row's values change, forget has to run before the next sort or placeOf, or the old key still
 * decides its place.
 */
#include "records/dataset/ViewOrder.h"

#include <QLocale>

#include <algorithm>

ViewOrder::ViewOrder() : m_collator(QLocale(QLocale::Russian, QLocale::Russia))
{
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void ViewOrder::set(int field, bool descending)
{
    m_field = field;
    m_descending = descending;
}

void ViewOrder::forget(std::uint32_t row)
{
    // Other fields' keys may have been sized before this row was appended, hence the bounds check.
    for (auto &[field, keys] : m_keys)
        if (row < keys.size())
            keys[row].reset();
}

ViewOrder::Keys &ViewOrder::keysFor(const std::vector<PackedRow> &rows, const std::vector<std::uint32_t> &needed)
{
    return keysOf(m_field, rows, needed, WorkProgress::unwatched());
}

ViewOrder::Keys &ViewOrder::keysOf(int field, const std::vector<PackedRow> &rows, const std::vector<std::uint32_t> &needed,
                                   WorkProgress &progress)
{
    constexpr std::size_t rowsBetweenReports = 8192;
    Keys &keys = m_keys[field];
    // Rows appended since the last call get empty slots. At an unchanged row count nothing moves,
    // so placeOf can hold its reference while more keys are made.
    keys.resize(rows.size());
    for (std::size_t i = 0; i < needed.size(); ++i) {
        if (i % rowsBetweenReports == 0)
            progress.advance(qint64(i), qint64(needed.size()));
        const std::uint32_t row = needed[i];
        if (row >= rows.size() || keys[row])
            continue;
        const PackedRow &packed = rows[row];
        const bool none = packed.isEmpty() || packed.isNull(field);
        keys[row] = m_collator.sortKey(none ? QString() : QString::fromUtf8(packed.utf8(field)));
    }
    return keys;
}

void ViewOrder::prepare(int field, const std::vector<std::uint32_t> &view, const std::vector<PackedRow> &rows,
                        WorkProgress &progress)
{
    keysOf(field, rows, view, progress);
}

bool ViewOrder::before(const Keys &keys, std::uint32_t a, std::uint32_t b) const
{
    const int compared = keys[a]->compare(*keys[b]);
    if (compared != 0)
        return m_descending ? compared > 0 : compared < 0;
    // Equal keys fall back on the row index, so two different rows never tie.
    return m_descending ? a > b : a < b;
}

void ViewOrder::sort(std::vector<std::uint32_t> &view, const std::vector<PackedRow> &rows)
{
    const Keys &keys = keysFor(rows, view);
    std::sort(view.begin(), view.end(), [&](std::uint32_t a, std::uint32_t b) { return before(keys, a, b); });
}

std::size_t ViewOrder::placeOf(std::uint32_t row, const std::vector<std::uint32_t> &view,
                               const std::vector<PackedRow> &rows, std::size_t skipped)
{
    // Only the rows the search looks at need keys.
    Keys &keys = keysFor(rows, {row});
    const bool skips = skipped < view.size();
    const auto shown = [&](std::size_t searched) { return skips && searched >= skipped ? searched + 1 : searched; };
    // With five places and place 2 skipped, the search covers 0 to 3, which shown maps to places
    // 0, 1, 3 and 4; ending at 4 gives 5, the view's end.
    std::size_t low = 0, high = view.size() - (skips ? 1 : 0);
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::uint32_t other = view[shown(middle)];
        if (!keys[other])
            keysFor(rows, {other});
        if (before(keys, other, row))
            low = middle + 1;
        else
            high = middle;
    }
    // Beside the skipped place: after a new record, and on the side of a row that the order puts it.
    if (skips && low == skipped && view[skipped] < rows.size()) {
        if (!keys[view[skipped]])
            keysFor(rows, {view[skipped]});
        return before(keys, view[skipped], row) ? skipped + 1 : skipped;
    }
    // For a new record at the skipped place, low equal to skipped becomes skipped + 1 here.
    return shown(low);
}
