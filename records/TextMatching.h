#pragma once

#include <QString>
#include <QStringView>

// How the register compares texts without regard to case: letters are case-folded and "ё" is read
// as "е", as Russian readers take them. Both sides are folded the same way, then compared exactly.
namespace TextMatching {

// Appends `text` folded to `out`; a buffer reused between texts allocates nothing once it is large enough.
void appendFolded(QString &out, QStringView text);
QString folded(QStringView text);

// Finds `text`, folded once, in texts one after another, folding each into a buffer of its own.
class Finder {
public:
    explicit Finder(QStringView text) : m_part(folded(text)) {}
    bool isIn(QStringView text);

private:
    QString m_part;
    QString m_scratch;
};

}  // namespace TextMatching
