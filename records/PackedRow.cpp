/*
 * Packs a row into one block: a header of 32-bit field ends, then the bytes of the fields.
 */
#include "records/PackedRow.h"

#include <cstring>

PackedRow PackedRow::Builder::build() const
{
    const std::size_t headerSize = sizeof(std::uint32_t) * m_ends.size();
    auto block = std::make_unique_for_overwrite<char[]>(headerSize + m_bytes.size());
    std::memcpy(block.get(), m_ends.data(), headerSize);
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    if (!m_bytes.empty())
        std::memcpy(block.get() + headerSize, m_bytes.data(), m_bytes.size());
    return PackedRow(std::move(block), int(m_ends.size()));
}

std::size_t PackedRow::blockSize(int fieldCount) const
{
    if (!m_block)
        return 0;
    // The last field's end is the length of all the bytes: 3 fields holding 10 bytes take 12 + 10
    // = 22.
    return sizeof(std::uint32_t) * std::size_t(fieldCount) + (header()[fieldCount - 1] & offsetMask);
}
