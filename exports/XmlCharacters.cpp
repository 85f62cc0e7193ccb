/*
 * Walks the text one UTF-16 unit at a time and overwrites in place, one unit for one, so the
 * length and the positions of other characters stay as they were.
 */
#include "exports/XmlCharacters.h"

namespace XmlCharacters {

namespace {

bool isForbidden(char16_t c, Controls controls)
{
    // With Escaped, U+0001 passes but U+0000 does not.
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && c != u'\r' && (c == 0 || controls == Controls::Replaced);
    return c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

bool replaceForbidden(QString &text, Controls controls)
{
    bool replaced = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        // A high surrogate that ends the text has no partner to look at, so it falls through and
        // is replaced.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;  // a pair: one character beyond U+FFFF
            continue;
        }
        if (QChar::isSurrogate(c) || isForbidden(c, controls)) {
            text[i] = QChar::ReplacementCharacter;
            replaced = true;
        }
    }
    return replaced;
}

}  // namespace XmlCharacters
