// XLSX (Office Open XML) read back: the workbook's relationships lead to its sheets, shared strings
// and styles; a cell's style tells a date from a number and empty text from no value, as the
// export writes them. Formulas are never evaluated: a cell gives the value the file keeps for it.
#include "exports/TableReaders.h"
#include "exports/ZipPackage.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// How a style shows a number: as is, as a date, zero-padded or with fixed decimals ("000000",
// "0.00"); or text, whose blank cell is empty text.
struct NumberStyle {
    enum Kind { General, Date, Digits, Text } kind = General;
    // The least number of digits before the point, 6 for "000000"; this and `decimals` are read
    // only for Digits.
    int integerDigits = 0;
    int decimals = 0;
};

// Looks for a day, month or year letter that is part of the format itself, not of literal text or
// a bracketed section. "dd.mm.yyyy" is a date at its first letter, while "[Red]0.00" is none,
// since the d stands in brackets.
bool isDateCode(const QString &code)
{
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"')
            quoted = !quoted;
        else if (c == u'\\' || c == u'_')
            ++i;
        else if (c == u'[')
            i = std::max<int>(i, int(code.indexOf(u']', i)));
        else if (!quoted && QStringLiteral("dmyDMY").contains(c))
            return true;
    }
    return false;
}

// Built-in formats are recognised by id, since a workbook need not spell out their codes; the rest
// by code. "000000" gives Digits with 6 and 0, "0.00" gives 1 and 2, and a code such as "#,##0"
// stays General.
NumberStyle styleOfCode(int id, const QString &code)
{
    if (id == 49 || code == u"@")
        return {NumberStyle::Text};
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (!code.isEmpty() && isDateCode(code)))
        return {NumberStyle::Date};
    if (id == 1)
        return {NumberStyle::Digits, 1, 0};
    if (id == 2)
        return {NumberStyle::Digits, 1, 2};
    static const QRegularExpression digits(QStringLiteral("^(0+)(?:\\.(0+))?$"));
    if (const QRegularExpressionMatch match = digits.match(code); match.hasMatch())
        return {NumberStyle::Digits, int(match.capturedLength(1)), int(match.capturedLength(2))};
    return {};
}

// A part's name from a relationship's target, relative to the folder of the part that names it.
QString resolved(const QString &folder, const QString &target)
{
    // A target that starts with "/" counts from the package's root and ignores the folder.
    // Otherwise "xl" with "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and "xl/b"
    // with "../a.xml" gives "xl/a.xml". A ".." at the top is dropped.
    QStringList parts = target.startsWith(u'/') ? QStringList() : folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString &step : target.split(u'/', Qt::SkipEmptyParts)) {
        if (step == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (step != u".") {
            parts << step;
        }
    }
    return parts.join(u'/');
}

QString folderOf(const QString &part)
{
    // A part at the root has no slash, and lastIndexOf() gives -1; left() would take that as the
    // whole name, so it is raised to 0 for an empty folder.
    return part.left(std::max<qsizetype>(0, part.lastIndexOf(u'/')));
}

QString relationshipsOf(const QString &part)
{
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty name gives "_rels/.rels", the
    // relationships of the package itself.
    const QString folder = folderOf(part);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") + part.mid(part.lastIndexOf(u'/') + 1) +
           QStringLiteral(".rels");
}

struct Relationship {
    QString type;  // the last word of its type: "officeDocument", "worksheet", "sharedStrings"
    QString target;
};

// Relationships by id; none when the part has none.
QHash<QString, Relationship> relationships(const ZipPackage &package, const QString &part)
{
    QHash<QString, Relationship> found;
    const QString name = relationshipsOf(part);
    if (!package.contains(name))
        return found;
    readXmlPart(package, name, [&](QXmlStreamReader &xml) {
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
                const QXmlStreamAttributes a = xml.attributes();
                // An external target lies outside the package, so it must not be resolved to a
                // part's name.
                if (a.value(QStringLiteral("TargetMode")) == u"External")
                    continue;
                const QString type = a.value(QStringLiteral("Type")).toString();
                // Only the last word of the type is kept, so types that differ just in the
                // namespace before it read alike.
                found.insert(a.value(QStringLiteral("Id")).toString(),
                             {type.mid(type.lastIndexOf(u'/') + 1), resolved(folderOf(part), a.value(QStringLiteral("Target")).toString())});
            }
        }
    });
    return found;
}

// Gives an empty text when there is none. Among several of one type the hash decides which comes
// first, so this suits only parts that a workbook has once.
QString targetOfType(const QHash<QString, Relationship> &found, QStringView type)
{
    for (const Relationship &relationship : found)
        if (relationship.type == type)
            return relationship.target;
    return {};
}

// The text of a string item (<si>, <is>): its runs' <t>, without phonetic hints (<rPh>).
QString stringItem(QXmlStreamReader &xml)
{
    QString text;
    // The reader must stand at the item's start tag. Its name is kept to know the matching end,
    // where the reader is left for the caller's loop to go on.
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"rPh")
            ++phonetic;
        else if (xml.isEndElement() && xml.name() == u"rPh")
            --phonetic;
        else if (xml.isStartElement() && xml.name() == u"t" && phonetic == 0) {
            // Text can come in several pieces, so it is appended and its length checked at each;
            // runs "Ива" and "нов" join into "Иванов".
            while (!xml.atEnd() && !(xml.readNext() == QXmlStreamReader::EndElement)) {
                if (xml.isCharacters()) {
                    text += xml.text();
                    checkCellLength(text.size());
                }
            }
        } else if (xml.isEndElement() && xml.name() == end)
            break;
    }
    return text;
}

// "AB12": column 27 and row 11, both from 0; false when it is no cell's address.
bool cellAddress(QStringView reference, qint64 &row, qint64 &column)
{
    // Letters count in base 26 without a zero: "BA3" gives 2 * 26 + 1 = 53, so column 52 and row
    // 2. At most four letters are taken; a fifth is left to the number, which then fails to parse.
    // `row` and `column` change only on success, so a caller's defaults survive a failure.
    qsizetype i = 0;
    qint64 letters = 0;
    while (i < reference.size() && reference[i] >= u'A' && reference[i] <= u'Z' && i < 4)
        letters = letters * 26 + (reference[i++].unicode() - u'A' + 1);
    bool ok = false;
    const qint64 number = reference.mid(i).toLongLong(&ok);
    if (i == 0 || !ok || number < 1 || letters < 1)
        return false;
    row = number - 1;
    column = letters - 1;
    return true;
}

QString shownNumber(const QString &raw, const NumberStyle &style, bool date1904)
{
    bool ok = false;
    const double number = raw.toDouble(&ok);
    // What is not a finite number is shown as the file has it rather than refused.
    if (!ok || !std::isfinite(number))
        return raw;
    // A number outside this range is no date here and is shown as a plain number further down.
    if (style.kind == NumberStyle::Date && number >= 0 && number < 2958466) {
        // The fraction, the time of day, is dropped: 45292.75 gives day 45292, 01.01.2024. In the
        // 1900 calendar the two bases make serial 59 fall on 28.02.1900 and serial 61 on
        // 01.03.1900.
        const qint64 days = qint64(std::floor(number));
        // Serial 60 is the 29 February 1900 that a spreadsheet program's calendar keeps for compatibility.
        const QDate base = date1904 ? QDate(1904, 1, 1) : days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
        return TableReaders::registerDate(base.addDays(days));
    }
    if (style.kind == NumberStyle::Digits && std::fabs(number) < 1e15) {
        QString text = QString::number(number, 'f', style.decimals);
        const qsizetype point = text.indexOf(u'.');
        // The minus sign is not a digit, so it is left out of the count and the zeros go in after
        // it: -7.5 in "000.00" is first "-7.50", has one digit before the point, and becomes
        // "-007.50".
        const qsizetype integer = (point < 0 ? text.size() : point) - (number < 0 ? 1 : 0);
        if (integer < style.integerDigits)
            text.insert(number < 0 ? 1 : 0, QString(style.integerDigits - integer, u'0'));
        return text;
    }
    // The bound keeps the cast to qint64 within range.
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    // Fifteen digits hide the tail of binary fractions: a stored 0.30000000000000004 is shown as
    // 0.3.
    return QString::number(number, 'g', 15);
}

// Holds what the cells of a sheet depend on. The constructor goes from the package's relationships
// to the workbook and from there to sheets, shared strings and styles; all of it must be in place
// before readCells(), which looks strings and styles up by index. Ask one object for one sheet
// only: m_cells keeps its running totals after take().
class XlsxWorkbook {
public:
    explicit XlsxWorkbook(const QByteArray &bytes) : m_package(bytes)
    {
        // The empty part name stands for the package itself, whose relationships name the
        // workbook.
        m_workbook = targetOfType(relationships(m_package, QString()), u"officeDocument");
        if (m_workbook.isEmpty() || !m_package.contains(m_workbook))
            throw SheetError(QStringLiteral("Файл не является книгой Excel (.xlsx): в нём нет книги"));
        const QHash<QString, Relationship> parts = relationships(m_package, m_workbook);
        readSheets(parts);
        // Shared strings and styles are optional: without them the lists stay empty, and cells are
        // read with the General style.
        if (const QString strings = targetOfType(parts, u"sharedStrings"); !strings.isEmpty())
            readSharedStrings(strings);
        if (const QString styles = targetOfType(parts, u"styles"); !styles.isEmpty())
            readStyles(styles);
    }

    SheetTable sheet(int index)
    {
        if (index < 0 || index >= int(m_sheetParts.size()))
            throw SheetError(QStringLiteral("В книге нет листа номер %1").arg(QString::number(index + 1)));
        SheetTable table{m_sheetNames, index, {}};
        readCells(m_sheetParts[std::size_t(index)]);
        table.rows = m_cells.take();
        return table;
    }

private:
    void readSheets(const QHash<QString, Relationship> &parts)
    {
        readXmlPart(m_package, m_workbook, [&](QXmlStreamReader &xml) {
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement)
                    continue;
                const QXmlStreamAttributes a = xml.attributes();
                if (xml.name() == u"workbookPr") {
                    const QStringView flag = a.value(QStringLiteral("date1904"));
                    // Without this flag the workbook counts its days by the 1900 calendar.
                    m_date1904 = flag == u"1" || flag == u"true";
                } else if (xml.name() == u"sheet") {
                    QString id;
                    // The relationship's id is the "id" attribute that has a namespace. It is told
                    // by that and not by its prefix, which a file may choose freely.
                    for (const QXmlStreamAttribute &attribute : a)
                        if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                            id = attribute.value().toString();
                    const auto part = parts.constFind(id);
                    // Sheets passed over here get no number: after a worksheet, a chart sheet and
                    // a worksheet, the second worksheet has index 1.
                    if (part == parts.constEnd() || part->type != u"worksheet")
                        continue;  // a chart sheet or a dialog sheet holds no cells
                    m_sheetNames << a.value(QStringLiteral("name")).toString();
                    m_sheetParts.push_back(part->target);
                }
            }
        });
        if (m_sheetParts.empty())
            throw SheetError(QStringLiteral("В книге нет ни одного листа с ячейками"));
    }

    void readSharedStrings(const QString &part)
    {
        readXmlPart(m_package, part, [&](QXmlStreamReader &xml) {
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
                    // Cells refer to strings by position, so empty items are kept too.
                    m_strings.push_back(stringItem(xml));
                    // Counted here once and again by set() for each cell that shows it, so a
                    // string used in two cells is charged three times.
                    m_cells.countText(m_strings.back().size() + 1);
                }
            }
        });
    }

    void readStyles(const QString &part)
    {
        // Format codes stand before the cell formats in a styles part, so they are known by the
        // time an <xf> needs them.
        QHash<int, QString> codes;
        readXmlPart(m_package, part, [&](QXmlStreamReader &xml) {
            bool inCellFormats = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == u"numFmt")
                    codes.insert(xml.attributes().value(QStringLiteral("numFmtId")).toInt(), xml.attributes().value(QStringLiteral("formatCode")).toString());
                else if (xml.name() == u"cellXfs")
                    inCellFormats = xml.isStartElement();
                else if (inCellFormats && xml.isStartElement() && xml.name() == u"xf") {
                    const int id = xml.attributes().value(QStringLiteral("numFmtId")).toInt();
                    m_styles.push_back(styleOfCode(id, codes.value(id)));
                    // Bounds the list, which the builder's limits do not cover.
                    if (m_styles.size() > 65536)
                        throw SheetError(QStringLiteral("Файл повреждён: в нём слишком много стилей ячеек"));
                }
            }
        });
    }

    // A missing, unreadable or out-of-range index gives the General style, so it is no error.
    NumberStyle styleOf(QStringView index) const
    {
        bool ok = false;
        const int number = index.toInt(&ok);
        return ok && number >= 0 && number < int(m_styles.size()) ? m_styles[std::size_t(number)] : NumberStyle();
    }

    void readCells(const QString &part)
    {
        readXmlPart(m_package, part, [&](QXmlStreamReader &xml) {
            qint64 row = -1, column = -1;
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement)
                    continue;
                const QXmlStreamAttributes a = xml.attributes();
                if (xml.name() == u"row") {
                    bool ok = false;
                    const qint64 number = a.value(QStringLiteral("r")).toLongLong(&ok);
                    // The file counts rows from 1, so r="5" becomes 4; a next row without a number
                    // follows it as 5. The start at -1 makes a first row without a number row 0.
                    row = ok ? number - 1 : row + 1;
                    column = -1;
                } else if (xml.name() == u"c") {
                    // A cell without an address stands right after the one before it; one with an
                    // address also moves the position from which the following cells count.
                    qint64 cellRow = row, cellColumn = column + 1;
                    if (a.hasAttribute(QStringLiteral("r")) && !cellAddress(a.value(QStringLiteral("r")), cellRow, cellColumn))
                        throw SheetError(QStringLiteral("Файл повреждён: неверный адрес ячейки «%1»").arg(a.value(QStringLiteral("r")).toString()));
                    row = cellRow;
                    column = cellColumn;
                    // cell() takes the reader on to </c>. A cell that gives no value is ignored by
                    // set(), yet it has moved the position.
                    m_cells.set(row, column, cell(xml, a.value(QStringLiteral("t")).toString(), styleOf(a.value(QStringLiteral("s")))));
                } else if (xml.name() == u"mergeCell") {
                    // "B2:D3" gives rows 1 to 2 and columns 1 to 3. A reference that is not two
                    // proper addresses is passed over, as it costs only the repeated values.
                    const QStringList corners = a.value(QStringLiteral("ref")).toString().split(u':');
                    qint64 r1 = 0, c1 = 0, r2 = 0, c2 = 0;
                    if (corners.size() == 2 && cellAddress(corners[0], r1, c1) && cellAddress(corners[1], r2, c2))
                        m_cells.merge(r1, c1, r2, c2);
                }
            }
        });
    }

    // The value of the cell <c> the reader stands at, read to its end.
    std::optional<QString> cell(QXmlStreamReader &xml, const QString &type, const NumberStyle &style)
    {
        // Stays without a value unless a <v> or <is> is met, so an empty element is told apart
        // from an absent one.
        std::optional<QString> raw;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == u"c")
                break;
            if (!xml.isStartElement())
                continue;
            if (xml.name() == u"v") {
                QString text;
                while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::EndElement) {
                    text += xml.text();
                    checkCellLength(text.size());
                }
                raw = text;
            } else if (xml.name() == u"is") {
                raw = stringItem(xml);
            } else if (xml.name() == u"f") {
                // The formula is skipped whole; its last result, if the file keeps one, stands in
                // <v>.
                xml.skipCurrentElement();
            }
        }
        if (!raw)
            return style.kind == NumberStyle::Text ? std::optional<QString>(QString()) : std::nullopt;
        if (type == u"s") {
            bool ok = false;
            // For this type <v> holds no text but a position from 0 in the shared strings: 3 means
            // the fourth.
            const qsizetype index = raw->toLongLong(&ok);
            if (!ok || index < 0 || index >= qsizetype(m_strings.size()))
                throw SheetError(QStringLiteral("Файл повреждён: ячейка ссылается на строку %1, которой нет").arg(*raw));
            return m_strings[std::size_t(index)];
        }
        if (type == u"b")
            return *raw == u"1" ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
        if (type == u"d") {
            // Only the date part is used: "2024-03-05T00:00:00" becomes 05.03.2024. What does not
            // parse is shown as it stands.
            const QDate date = QDate::fromString(raw->left(10), Qt::ISODate);
            return date.isValid() ? TableReaders::registerDate(date) : *raw;
        }
        // A cell without a type is a number, and only here does the style decide how the value is
        // shown.
        if (type.isEmpty() || type == u"n")
            return shownNumber(*raw, style, m_date1904);
        return raw;  // inline strings, a formula's text, an error's
    }

    ZipPackage m_package;
    QString m_workbook;
    // Runs in step with m_sheetParts: one index gives a sheet's name and its part.
    QStringList m_sheetNames;
    std::vector<QString> m_sheetParts;
    std::vector<QString> m_strings;
    std::vector<NumberStyle> m_styles;
    bool m_date1904 = false;
    // Takes both the shared strings' count and the cells, so the text limit covers them together.
    SheetBuilder m_cells;
};

}  // namespace

namespace TableReaders {

SheetTable readXlsx(const QByteArray &bytes, int sheet)
{
    // The workbook lives only for this call; the table returned holds its own names and rows.
    return XlsxWorkbook(bytes).sheet(sheet);
}

QString registerDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace TableReaders
