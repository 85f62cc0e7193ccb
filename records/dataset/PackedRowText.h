#pragma once

#include "records/dataset/FilterExpression.h"
#include "records/engines/PackedRow.h"
#include "records/Utf8Decoding.h"

#include <QList>
#include <QStringDecoder>
#include <QStringView>

#include <optional>

// Decodes UTF-8 into a reused buffer, so that scanning a column allocates nothing per row.
class Utf8Scratch {
public:
    QStringView decode(QByteArrayView utf8)
    {
        if (m_buffer.size() < utf8.size())
            m_buffer.resize(utf8.size());
        auto *units = reinterpret_cast<char16_t *>(m_buffer.data());
        if (const char16_t *end = Utf8Decoding::decodeWellFormed(utf8, units, [](char16_t unit) { return unit; }))
            return QStringView(units, end - units);
        QStringDecoder decoder(QStringDecoder::Utf8);
        QChar *end = decoder.appendToBuffer(m_buffer.data(), utf8);
        return QStringView(m_buffer.constData(), end - m_buffer.constData());
    }

private:
    QList<QChar> m_buffer;
};

// Whether the row satisfies the filter; no filter lets every row through.
inline bool matchesFilter(const PackedRow &row, const std::optional<FilterExpression> &filter, Utf8Scratch &scratch)
{
    const auto reader = [&](int field) -> std::optional<QStringView> {
        if (row.isNull(field))
            return std::nullopt;
        return scratch.decode(row.utf8(field));
    };
    return !filter || filter->matches(reader);
}
