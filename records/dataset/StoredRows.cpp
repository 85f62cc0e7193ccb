/*
 * Keeps the rows by place, with a sorted list of key and place pairs for finding a record by key,
 * and an index by identity made when first needed. Places are never reused or closed up, so a
 * place given out stays valid until reset. Adding a row updates both lookups; replacing or
 * dropping one touches only the identity index, and the key list keeps its pair.
 */
#include "records/dataset/StoredRows.h"

#include <QByteArrayView>

#include <algorithm>
#include <limits>

void StoredRows::reset(std::vector<PackedRow> rows, int keyField)
{
    m_rows = std::move(rows);
    m_keyField = keyField;
    m_places.clear();
    m_identities.reset();
    if (keyField < 0)
        return;
    m_places.reserve(m_rows.size());
    for (std::uint32_t place = 0; place < m_rows.size(); ++place)
        m_places.emplace_back(keyOf(m_rows[place]), place);
    // The rows come in key order; a table read otherwise is sorted once.
    if (!std::is_sorted(m_places.begin(), m_places.end()))
        std::sort(m_places.begin(), m_places.end());
}

// Empty text gives 0, and a minus sign sends the whole text to the general conversion.
qint64 StoredRows::keyOf(const PackedRow &row) const
{
    // The digits directly, Qt's general conversion only for anything else.
    const QByteArrayView text = row.utf8(m_keyField);
    qint64 key = 0;
    for (char c : text) {
        // Checked before multiplying: up to this bound, key * 10 + 9 still fits in a qint64.
        if (c < '0' || c > '9' || key > (std::numeric_limits<qint64>::max() - 9) / 10)
            return text.toLongLong();
        key = key * 10 + (c - '0');
    }
    return key;
}

std::optional<std::uint32_t> StoredRows::placeOf(qint64 key) const
{
    // 0 is the lowest place, so this finds the first pair with the key, if there is one.
    const auto found = std::lower_bound(m_places.begin(), m_places.end(), std::pair(key, std::uint32_t(0)));
    // A key a gone record had may since have come back at a place of its own, which comes later.
    for (auto it = found; it != m_places.end() && it->first == key; ++it)
        if (!m_rows[it->second].isEmpty())
            return it->second;
    return std::nullopt;
}

std::uint32_t StoredRows::add(PackedRow row)
{
    const auto place = std::uint32_t(m_rows.size());
    m_rows.push_back(std::move(row));
    if (m_keyField >= 0) {
        const std::pair entry(keyOf(m_rows.back()), place);
        // New keys mostly come after every other.
        if (m_places.empty() || m_places.back() < entry)
            m_places.push_back(entry);
        else
            m_places.insert(std::upper_bound(m_places.begin(), m_places.end(), entry), entry);
    }
    if (m_identities)
        m_identities->add(place, m_rows.back());
    return place;
}

PackedRow StoredRows::replace(std::uint32_t place, PackedRow row)
{
    // The key list is not touched, so the new values must carry the same key, or the record would
    // be looked for under the old one.
    PackedRow held = std::exchange(m_rows[place], std::move(row));
    if (m_identities) {
        m_identities->remove(place);
        m_identities->add(place, m_rows[place]);
    }
    return held;
}

void StoredRows::drop(std::uint32_t place)
{
    // The pair in the key list stays, and placeOf passes over it because the row is now empty.
    m_rows[place] = PackedRow();
    if (m_identities)
        m_identities->remove(place);
}

std::vector<std::uint32_t> StoredRows::withIdentity(const IdentityIndex::Fields &fields, QStringView identity) const
{
    indexIdentities(fields);
    return m_identities->placesOf(identity, m_rows);
}

void StoredRows::indexIdentities(const IdentityIndex::Fields &fields) const
{
    // One index is held at a time: asking by other fields makes it anew over all the rows, asking
    // by the same ones costs nothing.
    if (!m_identities || m_identities->fields() != fields)
        m_identities.emplace(fields, m_rows);
}

std::size_t StoredRows::memoryUsed(int fieldCount) const
{
    std::size_t bytes = m_rows.capacity() * sizeof(PackedRow) + m_places.capacity() * sizeof(m_places.front());
    for (const PackedRow &row : m_rows)
        bytes += row.blockSize(fieldCount);
    if (m_identities)
        bytes += m_identities->memoryUsed();
    return bytes;
}
