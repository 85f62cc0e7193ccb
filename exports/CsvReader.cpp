// CSV from a web form or an older spreadsheet: its encoding and separator recognised, its fields
// split as RFC 4180 quotes them. An empty field is no value, "" empty text, as the export writes.
#include "exports/TableReaders.h"

#include <QStringDecoder>

#include <array>

namespace {

// Windows-1251's letters and signs from 0x80 to 0xBF; 0xC0 to 0xFF are А to я in order.
constexpr std::array<char16_t, 64> windows1251High{
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

QString fromWindows1251(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = b < 0x80 ? QChar(b) : b < 0xC0 ? QChar(windows1251High[b - 0x80]) : QChar(char16_t(0x0410 + b - 0xC0));
    }
    return text;
}

// UTF-8 with or without its byte-order mark; text that is not valid UTF-8 is Windows-1251.
QString decoded(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? fromWindows1251(bytes) : text;
}

// The separator the heading line (up to its first line break outside quotes) has most of.
QChar separatorOf(const QString &text)
{
    int semicolons = 0, commas = 0, tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u'\t')
            ++tabs;
    }
    if (tabs > semicolons && tabs > commas)
        return u'\t';
    return commas > semicolons ? u',' : u';';
}

// The export guards a text a spreadsheet would take for a formula with an apostrophe; it comes off.
QString unguarded(QString value)
{
    if (value.size() > 1 && value.front() == u'\'' &&
        (value[1] == u'=' || value[1] == u'@' || value[1] == u'\t' || value[1] == u'\r'))
        value.remove(0, 1);
    return value;
}

}  // namespace

namespace TableReaders {

SheetTable readCsv(const QByteArray &bytes)
{
    const QString text = decoded(bytes);
    const QChar separator = separatorOf(text);
    SheetBuilder cells;
    qint64 row = 0, column = 0;
    qsizetype i = 0;
    const qsizetype end = text.size();
    while (i < end) {
        std::optional<QString> value;
        if (text[i] == u'"') {
            ++i;
            QString field;
            for (;;) {
                if (i >= end)
                    throw SheetError(QStringLiteral("Файл CSV повреждён: кавычка в строке %1 не закрыта до конца файла")
                                         .arg(QString::number(row + 1)));
                const qsizetype quote = text.indexOf(u'"', i);
                checkCellLength(field.size() + (quote < 0 ? end : quote) - i);
                if (quote < 0) {
                    i = end;
                    continue;
                }
                field += QStringView(text).mid(i, quote - i);
                i = quote + 1;
                if (i < end && text[i] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    break;
                }
            }
            if (i < end && text[i] != separator && text[i] != u'\r' && text[i] != u'\n')
                throw SheetError(QStringLiteral("Файл CSV повреждён: после закрывающей кавычки поля, начатого в строке %1, "
                                                "идёт не разделитель")
                                     .arg(QString::number(row + 1)));
            value = unguarded(std::move(field));
        } else {
            qsizetype stop = i;
            while (stop < end && text[stop] != separator && text[stop] != u'\r' && text[stop] != u'\n')
                ++stop;
            checkCellLength(stop - i);
            if (stop > i)
                value = unguarded(text.mid(i, stop - i));
            i = stop;
        }
        cells.set(row, column, std::move(value));
        if (i < end && text[i] == separator) {
            ++i;
            ++column;
            continue;
        }
        if (i < end && text[i] == u'\r')
            ++i;
        if (i < end && text[i] == u'\n')
            ++i;
        ++row;
        column = 0;
    }
    return {{QString()}, 0, cells.take()};
}

}  // namespace TableReaders
