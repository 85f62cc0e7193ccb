#pragma once

#include <QByteArrayView>
#include <QChar>

namespace Utf8Decoding {

// Writes the UTF-16 units of `utf8`, each passed through `map`, from `to` on, which has room for
// utf8.size() units (UTF-16 is never longer); returns the end written. Short texts decode here in
// one pass, without the cost of a decoder per text. Returns nullptr when the text is not well-formed
// UTF-8, or begins with a byte order mark (which Qt's decoder drops): the caller leaves those to Qt's
// decoder, so that its replacement characters stay what they are.
template <typename Map>
char16_t *decodeWellFormed(QByteArrayView utf8, char16_t *to, const Map &map)
{
    const auto *at = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = at + utf8.size();
    if (end - at >= 3 && at[0] == 0xef && at[1] == 0xbb && at[2] == 0xbf)
        return nullptr;
    const auto continues = [&](int ahead) { return end - at > ahead && (at[ahead] & 0xc0) == 0x80; };
    while (at != end) {
        const unsigned char lead = *at;
        char32_t code;
        if (lead < 0x80) {
            code = lead;
            ++at;
        } else if (lead >= 0xc2 && lead <= 0xdf && continues(1)) {
            code = char32_t(lead & 0x1f) << 6 | (at[1] & 0x3f);
            at += 2;
        } else if (lead >= 0xe0 && lead <= 0xef && continues(1) && continues(2)) {
            code = char32_t(lead & 0x0f) << 12 | char32_t(at[1] & 0x3f) << 6 | (at[2] & 0x3f);
            if (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))
                return nullptr;
            at += 3;
        } else if (lead >= 0xf0 && lead <= 0xf4 && continues(1) && continues(2) && continues(3)) {
            code = char32_t(lead & 0x07) << 18 | char32_t(at[1] & 0x3f) << 12 | char32_t(at[2] & 0x3f) << 6 | (at[3] & 0x3f);
            if (code < 0x10000 || code > 0x10ffff)
                return nullptr;
            at += 4;
            *to++ = map(QChar::highSurrogate(code));
            *to++ = map(QChar::lowSurrogate(code));
            continue;
        } else {
            return nullptr;
        }
        *to++ = map(char16_t(code));
    }
    return to;
}

}  // namespace Utf8Decoding
