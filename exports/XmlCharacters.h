#pragma once

#include <QString>

// What XML 1.0 can carry of a value: not U+FFFE, U+FFFF, a surrogate without its pair, nor a
// control other than tab and the line breaks. A reader stops at the first such character, so a
// spreadsheet that held one would lose every row after it.
namespace XmlCharacters {

// The controls: replaced as well, or kept for a writer that escapes them itself (the workbook's
// "_x0001_"); NUL is always replaced, since it would end the library's C string.
enum class Controls { Replaced, Escaped };

// Replaces each character of `text` that XML cannot carry with U+FFFD; whether there was one.
bool replaceForbidden(QString &text, Controls controls);

}  // namespace XmlCharacters
