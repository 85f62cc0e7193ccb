/*
 * Lays a row's values out as one heap block, end offsets first and value bytes after, and measures
 * and compares such blocks.
 */
#include "records/engines/PackedRow.h"

#include <cstring>

PackedRow PackedRow::Builder::build() const
{
    const std::size_t headerSize = sizeof(std::uint32_t) * m_ends.size();
    auto block = std::make_unique_for_overwrite<char[]>(headerSize + m_bytes.size());
    std::memcpy(block.get(), m_ends.data(), headerSize);
    if (!m_bytes.empty())
        std::memcpy(block.get() + headerSize, m_bytes.data(), m_bytes.size());
    return PackedRow(std::move(block), int(m_ends.size()));
}

std::size_t PackedRow::blockSize(int fieldCount) const
{
    if (!m_block)
        return 0;
    // The last end offset is the total length of the values: "ab" and a null give 4 * 2 + 2 = 10.
    return sizeof(std::uint32_t) * std::size_t(fieldCount) + (header()[fieldCount - 1] & offsetMask);
}

bool PackedRow::sameAs(const PackedRow &other) const
{
    if (isEmpty() || other.isEmpty())
        return isEmpty() == other.isEmpty();
    const std::size_t size = blockSize(m_fieldCount);
    // Field counts come first: the other header holds no more offsets than its own count.
    return m_fieldCount == other.m_fieldCount && size == other.blockSize(m_fieldCount) &&
           std::memcmp(m_block.get(), other.m_block.get(), size) == 0;
}
