#pragma once

#include "records/engines/PackedRow.h"
#include "records/WorkProgress.h"

#include <QCollator>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The order of a table's view by one field: Russian alphabetical order (QCollator: "ё" beside
// "е", case aside, numbers in text by their value), a field without value first; rows that
// compare equal keep the order the table was read in, the other way round when descending, so that
// a descending view is the ascending one reversed. Each field's collation keys are computed
// once for every row and kept until the row is told to have changed.
class ViewOrder {
public:
    ViewOrder();

    bool isSet() const { return m_field >= 0; }
    int field() const { return m_field; }  // -1: the view is in the order the table was read
    bool isDescending() const { return m_descending; }
    void set(int field, bool descending);

    // Makes the keys of `field` for the rows of `view` that have none yet (a new record not yet
    // written has no row, and none), telling `progress`; stopped, it keeps those made so far and
    // throws ActionWithdrawn.
    void prepare(int field, const std::vector<std::uint32_t> &view, const std::vector<PackedRow> &rows, WorkProgress &progress);

    // The row holds other values now: its keys are computed again when next needed.
    void forget(std::uint32_t row);
    // The rows were read anew.
    void forgetAll() { m_keys.clear(); }

    // `view` (indices into `rows`, none of them empty) in this order.
    void sort(std::vector<std::uint32_t> &view, const std::vector<PackedRow> &rows);
    // Where `row` belongs among `view`, which is in this order and does not hold it, but for the
    // place `skipped` (a new record not yet written, which is in no order), left out of the search.
    // A row that belongs where the skipped place is goes after a new record, and before or after a
    // stored row as the order puts them.
    std::size_t placeOf(std::uint32_t row, const std::vector<std::uint32_t> &view, const std::vector<PackedRow> &rows,
                        std::size_t skipped);

private:
    using Keys = std::vector<std::optional<QCollatorSortKey>>;
    Keys &keysFor(const std::vector<PackedRow> &rows, const std::vector<std::uint32_t> &needed);
    Keys &keysOf(int field, const std::vector<PackedRow> &rows, const std::vector<std::uint32_t> &needed, WorkProgress &progress);
    bool before(const Keys &keys, std::uint32_t a, std::uint32_t b) const;

    QCollator m_collator;
    int m_field = -1;
    bool m_descending = false;
    std::map<int, Keys> m_keys;  // by field, then by row
};
