/*
 * Folds texts one UTF-16 unit at a time, so that a plain exact search finds matches regardless of
 * case.
 */
#include "records/TextMatching.h"

namespace TextMatching {

void appendFolded(QString &out, QStringView text)
{
    for (const QChar c : text) {
        const QChar folded = c.toCaseFolded();
        // Compared after folding, so "Ё" also ends as "е".
        out.append(folded == u'ё' ? QChar(u'е') : folded);
    }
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
