// CSV as a Russian spreadsheet program opens it without asking: UTF-8 with a byte-order mark,
// ";" between fields, CRLF between records. Every text value is quoted: an import that also
// splits at "," or tabs (LibreOffice's starts so) then keeps an address in its column.
#include "exports/ListWriters.h"
#include "exports/StudentList.h"

#include "records/WorkProgress.h"

#include <QIODevice>

namespace {

// A spreadsheet evaluates a cell that starts so as a formula, a link for instance: such a value
// gets a leading apostrophe, which the spreadsheet shows as text (the advice of OWASP on CSV
// injection). "+" and "-" are left alone, so that phones stay as typed.
bool readAsFormula(const QString &value)
{
    if (value.isEmpty())
        return false;
    const QChar first = value.front();
    return first == u'=' || first == u'@' || first == u'\t' || first == u'\r';
}

void appendField(QByteArray &line, const std::optional<QString> &value)
{
    if (!value)
        return;  // no value: nothing between the separators; empty text is ""
    line += '"';
    if (readAsFormula(*value))
        line += '\'';
    line += QString(*value).replace(u'"', QStringLiteral("\"\"")).toUtf8();
    line += '"';
}

}  // namespace

namespace ListWriters {

Written writeCsv(const StudentList &list, QIODevice &file, WorkProgress &progress)
{
    constexpr qsizetype chunk = 1 << 16;
    QByteArray lines("\xEF\xBB\xBF");
    for (int row = -1; row < list.rowCount(); ++row) {
        for (int column = 0; column < list.columnCount(); ++column) {
            if (column > 0)
                lines += ';';
            appendField(lines, row < 0 ? std::optional<QString>(list.heading(column)) : list.value(row, column));
        }
        lines += "\r\n";
        if (lines.size() >= chunk || row + 1 == list.rowCount()) {
            if (file.write(lines) != lines.size())
                return {file.errorString()};
            lines.clear();
        }
        progress.advance(row + 1, list.rowCount());
    }
    return {};
}

}  // namespace ListWriters
