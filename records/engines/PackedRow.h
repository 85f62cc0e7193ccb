#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One record's field values in a single block: an end offset per field (its top bit marks a field
// without value) followed by the values' UTF-8 bytes. A whole table is held as one block per row
// rather than one heap object per field.
class PackedRow {
public:
    PackedRow() = default;

    // Builds a block field by field; reused between rows to avoid reallocating.
    class Builder {
    public:
        void clear()
        {
            m_ends.clear();
            m_bytes.clear();
        }
        void addNull() { m_ends.push_back(std::uint32_t(m_bytes.size()) | nullFlag); }
        void addUtf8(const char *data, qsizetype size)
        {
            m_bytes.insert(m_bytes.end(), data, data + size);
            m_ends.push_back(std::uint32_t(m_bytes.size()));
        }
        void add(const std::optional<QString> &value)
        {
            if (!value) {
                addNull();
            } else {
                const QByteArray utf8 = value->toUtf8();
                addUtf8(utf8.constData(), utf8.size());
            }
        }
        PackedRow build() const;

    private:
        std::vector<std::uint32_t> m_ends;
        std::vector<char> m_bytes;
    };

    bool isNull(int field) const { return header()[field] & nullFlag; }
    QByteArrayView utf8(int field) const
    {
        const std::uint32_t begin = field == 0 ? 0 : header()[field - 1] & offsetMask;
        const std::uint32_t end = header()[field] & offsetMask;
        return {bytes() + begin, qsizetype(end - begin)};
    }
    std::optional<QString> value(int field) const
    {
        if (isNull(field))
            return std::nullopt;
        return QString::fromUtf8(utf8(field));
    }
    bool isEmpty() const { return !m_block; }
    // Asks the processor to fetch the first `lines` cache lines of the block: a pass over many
    // rows waits mostly for memory, and asks a few rows ahead for as much as it will read.
    void prefetch(int lines) const
    {
        for (int line = 0; line < lines; ++line)
            __builtin_prefetch(m_block.get() + 64 * line);
    }
    // Whether both hold the same fields with the same values, byte for byte.
    bool sameAs(const PackedRow &other) const;
    // Heap bytes of the block (not counting the allocator's own bookkeeping).
    std::size_t blockSize(int fieldCount) const;

private:
    static constexpr std::uint32_t nullFlag = 0x80000000u;
    static constexpr std::uint32_t offsetMask = 0x7fffffffu;

    PackedRow(std::unique_ptr<char[]> block, int fieldCount) : m_block(std::move(block)), m_fieldCount(fieldCount) {}
    const std::uint32_t *header() const { return reinterpret_cast<const std::uint32_t *>(m_block.get()); }
    const char *bytes() const { return m_block.get() + sizeof(std::uint32_t) * std::size_t(m_fieldCount); }

    std::unique_ptr<char[]> m_block;
    int m_fieldCount = 0;
};
