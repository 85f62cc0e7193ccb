#pragma once

#include "records/dataset/IdentityIndex.h"
#include "records/engines/PackedRow.h"

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The table's rows as read and kept since, by place: in the order they were read, new ones after.
// A place stays a record's while the table is open; a gone record's place holds no values. A
// record is also found by its key, without a pass over the rows.
class StoredRows {
public:
    // How many rows ahead a pass over them asks for a row's values (PackedRow::prefetch).
    static constexpr std::uint32_t prefetchAhead = 16;

    // `keyField` -1: the rows have no key and are never found by one.
    void reset(std::vector<PackedRow> rows, int keyField);
    void clear() { reset({}, -1); }

    std::uint32_t size() const { return std::uint32_t(m_rows.size()); }
    const PackedRow &operator[](std::uint32_t place) const { return m_rows[place]; }
    const std::vector<PackedRow> &all() const { return m_rows; }

    qint64 keyOf(const PackedRow &row) const;
    qint64 keyAt(std::uint32_t place) const { return keyOf(m_rows[place]); }
    // The place of the record with this key; nullopt when no place holds one.
    std::optional<std::uint32_t> placeOf(qint64 key) const;

    // The places of the records of a student of this identity (StudentIdentity, of these fields),
    // in place order. The index it looks in is made at the first call, or by indexIdentities, and
    // kept through every change until the rows are reset.
    std::vector<std::uint32_t> withIdentity(const IdentityIndex::Fields &fields, QStringView identity) const;
    void indexIdentities(const IdentityIndex::Fields &fields) const;

    // A new record at a new place, which it returns.
    std::uint32_t add(PackedRow row);
    // The record at `place` holds other values now, its key the same; returns those it held.
    PackedRow replace(std::uint32_t place, PackedRow row);
    // The record at `place` is gone: the place holds no values from now on.
    void drop(std::uint32_t place);

    // Heap bytes held for the rows and their keys.
    std::size_t memoryUsed(int fieldCount) const;

private:
    std::vector<PackedRow> m_rows;
    std::vector<std::pair<qint64, std::uint32_t>> m_places;  // by key, sorted
    int m_keyField = -1;
    mutable std::optional<IdentityIndex> m_identities;  // none until asked
};
