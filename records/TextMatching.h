#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// How the register compares texts without regard to case: letters are case-folded and "ё" is read
// as "е", as Russian readers take them. Both sides are folded the same way, then compared exactly.
namespace TextMatching {

// Appends `text` folded to `out`; a buffer reused between texts allocates nothing once it is large enough.
void appendFolded(QString &out, QStringView text);
QString folded(QStringView text);
// Appends UTF-8 text decoded and folded, as decoding it on its own (QStringDecoder) and then
// appendFolded would, in one pass.
void appendFoldedUtf8(QString &out, QByteArrayView utf8);

// Finds `text`, folded once, in texts one after another, folding each into a buffer of its own.
class Finder {
public:
    explicit Finder(QStringView text) : m_part(folded(text)) {}
    bool isIn(QStringView text);
    // Where the text is in `foldedText` (folded as appendFolded does) at or after `from`; -1 when nowhere.
    qsizetype indexIn(QStringView foldedText, qsizetype from) const { return foldedText.indexOf(m_part, from); }
    // The text's length once folded.
    qsizetype size() const { return m_part.size(); }

private:
    QString m_part;
    QString m_scratch;
};

}  // namespace TextMatching
