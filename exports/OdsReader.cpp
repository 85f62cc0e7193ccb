// OpenDocument spreadsheets read back: the sheets of content.xml, a cell as the text it shows
// (its paragraphs, spaces, tabs and line breaks), dates as the register writes them, repeated and
// spanned cells. A cell of text without paragraphs is empty text, a cell without a type no value.
#include "exports/TableReaders.h"
#include "exports/ZipPackage.h"

#include <QDate>
#include <QXmlStreamReader>

namespace {

const QString officeNamespace = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString tableNamespace = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString textNamespace = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

// A count of repeats or spans: at least 1; `limit` caps it, as no more can ever hold a value.
qint64 countOf(const QXmlStreamAttributes &attributes, const QString &name, qint64 limit, const QString &space = tableNamespace)
{
    bool ok = false;
    const qint64 count = attributes.value(space, name).toLongLong(&ok);
    return ok && count > 1 ? std::min(count, limit) : 1;
}

// Appends the text of the element the reader stands at (a paragraph or a span in it), read to its end.
void appendText(QXmlStreamReader &xml, QString &text)
{
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement())
            return;
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement()) {
            if (xml.namespaceUri() == textNamespace && xml.name() == u"s") {
                const qint64 spaces = countOf(xml.attributes(), QStringLiteral("c"), SheetLimits::cellCharacters + 1, textNamespace);
                checkCellLength(text.size() + spaces);
                text += QString(qsizetype(spaces), u' ');
                xml.skipCurrentElement();
            } else if (xml.namespaceUri() == textNamespace && xml.name() == u"tab") {
                text += u'\t';
                xml.skipCurrentElement();
            } else if (xml.namespaceUri() == textNamespace && xml.name() == u"line-break") {
                text += u'\n';
                xml.skipCurrentElement();
            } else if (xml.namespaceUri() == officeNamespace && xml.name() == u"annotation") {
                xml.skipCurrentElement();  // a comment on the cell is not its value
            } else {
                appendText(xml, text);
            }
        }
        checkCellLength(text.size());
    }
}

// Whether a number's shown text is its value ("0042", "1,5"), not cut short ("8.91E+10" for a phone).
bool showsExactly(const QString &shown, QStringView value)
{
    bool shownRead = false, valueRead = false;
    const double number = QString(shown).replace(u',', u'.').toDouble(&shownRead);
    return shownRead && number == value.toDouble(&valueRead) && valueRead;
}

// The value of the cell the reader stands at, read to its end.
std::optional<QString> cellValue(QXmlStreamReader &xml)
{
    const QXmlStreamAttributes a = xml.attributes();
    const QStringView type = a.value(officeNamespace, QStringLiteral("value-type"));
    std::optional<QString> shown;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement())
            break;
        if (!xml.isStartElement())
            continue;
        if (xml.namespaceUri() == textNamespace && xml.name() == u"p") {
            if (shown)
                *shown += u'\n';
            else
                shown = QString();
            appendText(xml, *shown);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (type == u"date") {
        const QDate date = QDate::fromString(a.value(officeNamespace, QStringLiteral("date-value")).left(10).toString(), Qt::ISODate);
        if (date.isValid())
            return TableReaders::registerDate(date);
    }
    if (type == u"string" && a.hasAttribute(officeNamespace, QStringLiteral("string-value")))
        return a.value(officeNamespace, QStringLiteral("string-value")).toString();
    if (type == u"float" && shown && !showsExactly(*shown, a.value(officeNamespace, QStringLiteral("value"))))
        return a.value(officeNamespace, QStringLiteral("value")).toString();
    if (shown || type.isEmpty())
        return shown;
    if (type == u"string")
        return QString();
    if (type == u"boolean")
        return a.value(officeNamespace, QStringLiteral("boolean-value")) == u"true" ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
    return a.value(officeNamespace, QStringLiteral("value")).toString();
}

class OdsSheets {
public:
    OdsSheets(const QByteArray &bytes, int sheet) : m_package(bytes), m_wanted(sheet)
    {
        if (!m_package.contains(QStringLiteral("content.xml")))
            throw SheetError(QStringLiteral("Файл не является таблицей OpenDocument (.ods): в нём нет содержимого"));
        readXmlPart(m_package, QStringLiteral("content.xml"), [&](QXmlStreamReader &xml) { read(xml); });
        if (m_sheets.isEmpty())
            throw SheetError(QStringLiteral("В книге нет ни одного листа"));
        if (m_wanted < 0 || m_wanted >= m_sheets.size())
            throw SheetError(QStringLiteral("В книге нет листа номер %1").arg(QString::number(m_wanted + 1)));
    }

    SheetTable take() { return {m_sheets, m_wanted, m_cells.take()}; }

private:
    void read(QXmlStreamReader &xml)
    {
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.namespaceUri() != tableNamespace)
                continue;
            if (xml.name() == u"table") {
                m_sheets << xml.attributes().value(tableNamespace, QStringLiteral("name")).toString();
                if (m_sheets.size() - 1 != m_wanted)
                    xml.skipCurrentElement();
                else
                    m_row = 0;
            } else if (xml.name() == u"table-row") {
                readRow(xml);
            }
        }
    }

    void readRow(QXmlStreamReader &xml)
    {
        const qint64 repeats = countOf(xml.attributes(), QStringLiteral("number-rows-repeated"), SheetLimits::rows + 1);
        std::vector<std::pair<qint64, std::optional<QString>>> cells;  // by column
        qint64 column = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == u"table-row")
                break;
            if (!xml.isStartElement())
                continue;
            const bool covered = xml.name() == u"covered-table-cell";
            if (xml.namespaceUri() != tableNamespace || (xml.name() != u"table-cell" && !covered)) {
                xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            const qint64 columnRepeats = countOf(a, QStringLiteral("number-columns-repeated"), SheetLimits::columns + 1);
            const std::optional<QString> value = covered ? (xml.skipCurrentElement(), std::nullopt) : cellValue(xml);
            if (!covered && (a.hasAttribute(tableNamespace, QStringLiteral("number-columns-spanned")) ||
                             a.hasAttribute(tableNamespace, QStringLiteral("number-rows-spanned"))))
                m_cells.merge(m_row, column, m_row + countOf(a, QStringLiteral("number-rows-spanned"), SheetLimits::rows) - 1,
                              column + countOf(a, QStringLiteral("number-columns-spanned"), SheetLimits::columns) - 1);
            if (value)
                for (qint64 i = 0; i < columnRepeats; ++i)
                    cells.emplace_back(column + i, value);
            column += columnRepeats;
        }
        // An empty row repeated a million times (how a sheet's unused rows are written) only moves on.
        if (!cells.empty())
            for (qint64 r = 0; r < repeats; ++r)
                for (const auto &[at, value] : cells)
                    m_cells.set(m_row + r, at, value);
        m_row += repeats;
    }

    ZipPackage m_package;
    int m_wanted;
    QStringList m_sheets;
    SheetBuilder m_cells;
    qint64 m_row = 0;
};

}  // namespace

namespace TableReaders {

SheetTable readOds(const QByteArray &bytes, int sheet)
{
    return OdsSheets(bytes, sheet).take();
}

}  // namespace TableReaders
