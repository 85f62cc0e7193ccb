/*
 * Folds text through one table of all 65,536 UTF-16 units, so both append functions agree on every
 * unit. UTF-8 is decoded and folded in a single pass, with Qt's decoder as the fallback when that
 * pass refuses the bytes. Finder searches text folded by the same table.
 */
#include "records/TextMatching.h"

#include "records/Utf8Decoding.h"

#include <QStringDecoder>

#include <array>

namespace TextMatching {

namespace {

// Every UTF-16 unit folded, looked up rather than computed: a search folds every character of a
// whole register.
const std::array<char16_t, 0x10000> &foldedUnits()
{
    static const std::array<char16_t, 0x10000> table = [] {
        std::array<char16_t, 0x10000> units;
        // The counter is wider than char16_t, which would wrap after 0xFFFF and never end the
        // loop.
        for (std::size_t unit = 0; unit < units.size(); ++unit) {
            const char16_t folded = QChar(char16_t(unit)).toCaseFolded().unicode();
            // Case folding comes first, so one test serves both cases: Ё becomes ё, then е.
            units[unit] = folded == u'ё' ? u'е' : folded;
        }
        return units;
    }();
    return table;
}

}  // namespace

void appendFolded(QString &out, QStringView text)
{
    const std::array<char16_t, 0x10000> &units = foldedUnits();
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char16_t *to = reinterpret_cast<char16_t *>(out.data()) + start;
    for (const QChar c : text)
        *to++ = units[c.unicode()];
}

void appendFoldedUtf8(QString &out, QByteArrayView utf8)
{
    const std::array<char16_t, 0x10000> &units = foldedUnits();
    const qsizetype start = out.size();
    // One unit per byte is the most needed: «Ёж» is 4 bytes but 2 units, and the truncate below
    // drops the spare 2.
    out.resize(start + utf8.size());
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data()) + start;
    if (const char16_t *end = Utf8Decoding::decodeWellFormed(utf8, begin, [&units](char16_t unit) { return units[unit]; })) {
        out.truncate(start + (end - begin));
        return;
    }
    // The refused pass may already have written some units, so they are dropped before decoding
    // afresh.
    out.truncate(start);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(utf8);
    appendFolded(out, decoded);
}

QString folded(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendFolded(out, text);
    return out;
}

bool Finder::isIn(QStringView text)
{
    m_scratch.truncate(0);  // keeps its room
    appendFolded(m_scratch, text);
    return m_scratch.contains(m_part);
}

}  // namespace TextMatching
