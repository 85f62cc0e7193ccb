/*
 * Finds the rows holding a given identity through a hash table whose chains run through vectors
 * indexed by row place. Adding puts a place at the head of its chain, removing unlinks it, and a
 * lookup confirms each hash match against the row's own text. The rows passed to a lookup must
 * therefore be in step with the index.
 */
#include "records/dataset/IdentityIndex.h"

#include "records/dataset/PackedRowText.h"
#include "records/dataset/StudentIdentity.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <bit>

namespace {

// The identity of the row into `out`, reused between rows; false when it names no one.
bool identityOf(const PackedRow &row, const IdentityIndex::Fields &fields, QString &out)
{
    // One buffer per field, since all three decoded views must stay readable until append has run.
    thread_local Utf8Scratch surname, firstName, birthDate;
    const auto text = [&row](int field, Utf8Scratch &scratch) {
        return row.isNull(field) ? QStringView() : scratch.decode(row.utf8(field));
    };
    out.truncate(0);  // keeps its room
    return StudentIdentity::append(out, text(fields.surname, surname), text(fields.firstName, firstName),
                                   text(fields.birthDate, birthDate));
}

std::uint32_t hashOf(QStringView identity)
{
    return std::uint32_t(qHash(identity));
}

}  // namespace

IdentityIndex::IdentityIndex(Fields fields, const std::vector<PackedRow> &rows)
    : m_fields(fields), m_heads(std::bit_ceil(std::max<std::size_t>(rows.size(), 1024)), chainEnd)
{
    m_next.reserve(rows.size());
    m_hashes.reserve(rows.size());
    for (std::uint32_t place = 0; place < rows.size(); ++place)
        add(place, rows[place]);
}

void IdentityIndex::add(std::uint32_t place, const PackedRow &row)
{
    if (place >= m_next.size()) {
        m_next.resize(place + 1, notIndexed);
        m_hashes.resize(place + 1);
    }
    thread_local QString identity;
    if (row.isEmpty() || !identityOf(row, m_fields, identity))
        return;
    // Grows before a head is referenced, because growing replaces the heads the reference would
    // point into.
    if (m_indexed >= m_heads.size())
        grow();
    const std::uint32_t hash = hashOf(identity);
    std::uint32_t &head = headOf(hash);
    m_hashes[place] = hash;
    m_next[place] = head;
    head = place;
    ++m_indexed;
}

void IdentityIndex::remove(std::uint32_t place)
{
    if (place >= m_next.size() || m_next[place] == notIndexed)
        return;
    // The stored hash finds the chain, so the row's values may already have changed.
    std::uint32_t *link = &headOf(m_hashes[place]);
    while (*link != place)
        link = &m_next[*link];
    *link = m_next[place];
    m_next[place] = notIndexed;
    --m_indexed;
}

void IdentityIndex::grow()
{
    m_heads.assign(m_heads.size() * 2, chainEnd);
    for (std::uint32_t place = 0; place < m_next.size(); ++place) {
        if (m_next[place] == notIndexed)
            continue;
        // Doubling brings one more hash bit into the mask: with 1024 heads the hashes 5 and 1029
        // share a chain, with 2048 they part.
        std::uint32_t &head = headOf(m_hashes[place]);
        m_next[place] = head;
        head = place;
    }
}

std::vector<std::uint32_t> IdentityIndex::placesOf(QStringView identity, const std::vector<PackedRow> &rows) const
{
    std::vector<std::uint32_t> places;
    if (identity.isEmpty())
        return places;
    const std::uint32_t hash = hashOf(identity);
    QString candidate;
    // Different identities can share a hash, so equal hashes still need their texts compared.
    for (std::uint32_t place = m_heads[hash & (m_heads.size() - 1)]; place != chainEnd; place = m_next[place])
        if (m_hashes[place] == hash && identityOf(rows[place], m_fields, candidate) && candidate == identity)
            places.push_back(place);
    // A chain starts with the place linked last, not in table order.
    std::sort(places.begin(), places.end());
    return places;
}

std::size_t IdentityIndex::memoryUsed() const
{
    return (m_heads.capacity() + m_next.capacity() + m_hashes.capacity()) * sizeof(std::uint32_t);
}
