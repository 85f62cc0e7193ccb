#pragma once

#include "records/engines/PackedRow.h"

#include <QStringView>

#include <cstdint>
#include <vector>

// The places of a table's rows by the identity of the student each holds (StudentIdentity), so
// that a check for the same student entered twice finds them without a pass over the rows. It
// keeps a hash of each row's identity and chains the places of a hash; a row is told again
// (add, remove) whenever its values change.
class IdentityIndex {
public:
    // The fields an identity is made of.
    struct Fields {
        int surname = -1, firstName = -1, birthDate = -1;
        bool operator==(const Fields &) const = default;
    };

    // Every row of `rows` indexed.
    IdentityIndex(Fields fields, const std::vector<PackedRow> &rows);

    const Fields &fields() const { return m_fields; }
    // The row now at `place` (a new place, or one just removed) joins the index; a row without
    // values or without an identity does not.
    void add(std::uint32_t place, const PackedRow &row);
    void remove(std::uint32_t place);
    // The places of `rows` whose identity is `identity`, in table order.
    std::vector<std::uint32_t> placesOf(QStringView identity, const std::vector<PackedRow> &rows) const;

    std::size_t memoryUsed() const;

private:
    static constexpr std::uint32_t chainEnd = 0xffffffffu;
    static constexpr std::uint32_t notIndexed = 0xfffffffeu;

    void grow();
    std::uint32_t &headOf(std::uint32_t hash) { return m_heads[hash & (m_heads.size() - 1)]; }

    Fields m_fields;
    std::vector<std::uint32_t> m_heads;   // by hash's low bits: the first place of its chain
    std::vector<std::uint32_t> m_next;    // by place: the next place of its chain, or notIndexed
    std::vector<std::uint32_t> m_hashes;  // by place: its identity's hash
    std::size_t m_indexed = 0;
};
