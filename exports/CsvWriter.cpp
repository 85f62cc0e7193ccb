// CSV as a Russian spreadsheet program opens it without asking: UTF-8 with a byte-order mark,
// ";" between fields, CRLF between records, and quotes only where a value needs them.
#include "exports/ListWriters.h"
#include "exports/StudentList.h"

#include <QIODevice>

namespace {

void appendField(QByteArray &line, const std::optional<QString> &value)
{
    if (!value)
        return;  // no value: nothing between the separators
    static const QString special = QStringLiteral(";\"\r\n");
    const bool quoted = value->isEmpty()  // empty text: "" tells it from no value
        || std::any_of(value->begin(), value->end(), [](QChar c) { return special.contains(c); });
    if (!quoted) {
        line += value->toUtf8();
        return;
    }
    line += '"';
    line += QString(*value).replace(u'"', QStringLiteral("\"\"")).toUtf8();
    line += '"';
}

}  // namespace

namespace ListWriters {

QString writeCsv(const StudentList &list, QIODevice &file)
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
                return file.errorString();
            lines.clear();
        }
    }
    return {};
}

}  // namespace ListWriters
