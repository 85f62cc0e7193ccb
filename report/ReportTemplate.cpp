/*
 * Reads report templates from JSON into ReportTemplate and ListTemplate and refuses what does not
 * match the expected form. Each fromJson parses the bytes, wraps the root in a StrictObject that
 * checks its keys, then reads the head and the items through helpers that check types and ranges.
 * A text path such as page.paperMm.width is built up on the way down, so that fail can name the
 * spot in the ReportError it throws. The built-in templates take the same road from the program's
 * resources and are then shared.
 */
#include "report/ReportTemplate.h"

#include "report/PreparedReport.h"
#include "report/ReportError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr auto formatName = "anketa-report-template";
constexpr auto listFormatName = "anketa-list-template";
constexpr int formatVersion = 1;

// Never returns, so the code after a check can rely on it: text() reaches toString only with a
// string.
[[noreturn]] void fail(const QString &where, const QString &what)
{
    throw ReportError(QStringLiteral("Шаблон отчёта, %1: %2").arg(where, what));
}

// A JSON object whose keys must be exactly the expected ones.
class StrictObject {
public:
    StrictObject(const QJsonValue &value, QString where, std::initializer_list<const char *> keys)
        : m_where(std::move(where))
    {
        if (!value.isObject())
            fail(m_where, QStringLiteral("ожидается объект"));
        m_object = value.toObject();
        QSet<QString> expected;
        for (const char *key : keys)
            expected.insert(QString::fromUtf8(key));
        // A misspelt key is named as such rather than as the key it fails to provide.
        for (auto it = m_object.begin(); it != m_object.end(); ++it)
            if (!expected.contains(it.key()))
                fail(m_where, QStringLiteral("неизвестный ключ «%1»").arg(it.key()));
        // With the loop above this makes the two key sets equal. A JSON null counts as present
        // here and is refused by the typed readers below.
        for (const char *key : keys)
            if (!m_object.contains(QString::fromUtf8(key)))
                fail(m_where, QStringLiteral("нет ключа «%1»").arg(QString::fromUtf8(key)));
    }

    QJsonValue value(const char *key) const { return m_object.value(QString::fromUtf8(key)); }
    QString where(const char *key) const { return m_where + QLatin1Char('.') + QString::fromUtf8(key); }

    QString text(const char *key) const
    {
        const QJsonValue v = value(key);
        if (!v.isString())
            fail(where(key), QStringLiteral("ожидается текст"));
        return v.toString();
    }

    double number(const char *key) const
    {
        const QJsonValue v = value(key);
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            fail(where(key), QStringLiteral("ожидается число"));
        return v.toDouble();
    }

    double nonNegative(const char *key) const
    {
        const double n = number(key);
        if (n < 0)
            fail(where(key), QStringLiteral("число не может быть отрицательным"));
        return n;
    }

    bool flag(const char *key) const
    {
        const QJsonValue v = value(key);
        if (!v.isBool())
            fail(where(key), QStringLiteral("ожидается true или false"));
        return v.toBool();
    }

private:
    QString m_where;
    QJsonObject m_object;
};

// Splits content into literal text and [DataSet."Field"] references.
QList<ContentPart> parseContent(const QString &content, const QString &where)
{
    QList<ContentPart> parts;
    qsizetype pos = 0;
    // In A [D."F"] the bracket is at 2, the dot at 4 and the closing quote at 7: this gives the
    // literal "A ", then data set D with field F, and pos becomes 9, the end. Empty content gives
    // no parts.
    while (pos < content.size()) {
        const qsizetype open = content.indexOf(QLatin1Char('['), pos);
        if (open < 0) {
            parts.append({content.mid(pos), {}, {}});
            break;
        }
        if (open > pos)
            parts.append({content.mid(pos, open - pos), {}, {}});
        // Every [ must start a complete expression, so literal text cannot contain one. The search
        // for the dot does not stop at a ], which the check of the data set's name makes up for:
        // [D] [E."F"] yields the name D] [E and is refused.
        const qsizetype dot = content.indexOf(QLatin1String(".\""), open);
        const qsizetype closeQuote = dot < 0 ? -1 : content.indexOf(QLatin1Char('"'), dot + 2);
        if (closeQuote < 0 || closeQuote + 1 >= content.size() || content[closeQuote + 1] != QLatin1Char(']'))
            fail(where, QStringLiteral("выражение с позиции %1 должно иметь вид [НаборДанных.\"Поле\"]").arg(open + 1));
        const QString dataSet = content.mid(open + 1, dot - open - 1);
        const QString field = content.mid(dot + 2, closeQuote - dot - 2);
        if (dataSet.isEmpty() || dataSet.contains(QLatin1Char(']')) || field.isEmpty())
            fail(where, QStringLiteral("выражение с позиции %1 должно иметь вид [НаборДанных.\"Поле\"]").arg(open + 1));
        parts.append({{}, dataSet, field});
        pos = closeQuote + 2;
    }
    return parts;
}

QPageLayout readPage(const QJsonValue &value)
{
    const StrictObject page(value, QStringLiteral("page"), {"paperMm", "orientation", "marginsMm"});
    const StrictObject paper(page.value("paperMm"), page.where("paperMm"), {"width", "height"});
    const StrictObject margins(page.value("marginsMm"), page.where("marginsMm"), {"left", "top", "right", "bottom"});
    const QString orientationText = page.text("orientation");
    if (orientationText != QLatin1String("portrait") && orientationText != QLatin1String("landscape"))
        fail(page.where("orientation"), QStringLiteral("ожидается portrait или landscape"));
    const double width = paper.nonNegative("width");
    const double height = paper.nonNegative("height");
    if (width == 0 || height == 0)
        fail(page.where("paperMm"), QStringLiteral("размер бумаги не может быть нулевым"));
    const QMarginsF marginsMm(margins.nonNegative("left"), margins.nonNegative("top"), margins.nonNegative("right"),
                              margins.nonNegative("bottom"));
    const auto orientation =
        orientationText == QLatin1String("portrait") ? QPageLayout::Portrait : QPageLayout::Landscape;
    const QPageLayout layout = paperLayout(QSizeF(width, height), orientation, marginsMm);
    // Width and height are known to be above zero here, so the message blames the margins.
    if (!layout.isValid())
        fail(page.where("marginsMm"), QStringLiteral("поля не помещаются на листе"));
    return layout;
}

TemplateItem readItem(const QJsonValue &value, const QString &where)
{
    const StrictObject object(value, where,
                              {"name", "left", "top", "width", "height", "fontPx", "bottomRule", "text"});
    TemplateItem item;
    item.name = object.text("name");
    if (item.name.isEmpty())
        fail(object.where("name"), QStringLiteral("имя не может быть пустым"));
    // The position may be negative, which moves the box out into the margins; the size may not.
    item.box = QRectF(object.number("left"), object.number("top"), object.nonNegative("width"),
                      object.nonNegative("height"));
    const double pixels = object.nonNegative("fontPx");
    // Whole pixels from 1 up: 13 passes, 12.5 and 0 do not, so the conversion to int drops no
    // fraction.
    if (pixels < 1 || pixels != std::floor(pixels))
        fail(object.where("fontPx"), QStringLiteral("высота шрифта — целое число пикселей"));
    item.fontPixels = int(pixels);
    item.bottomRule = object.flag("bottomRule");
    item.content = object.text("text");
    item.parts = parseContent(item.content, object.where("text") + QStringLiteral(" (") + item.name + u')');
    return item;
}

// Adds each name to `names` and refuses one already there. The set is the caller's, who widens the
// check by passing it again.
QList<TemplateItem> readItems(const StrictObject &object, const char *key, QSet<QString> &names)
{
    if (!object.value(key).isArray())
        fail(object.where(key), QStringLiteral("ожидается список"));
    const QJsonArray items = object.value(key).toArray();
    QList<TemplateItem> result;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString where = object.where(key) + QStringLiteral("[%1]").arg(i);
        TemplateItem item = readItem(items[i], where);
        if (names.contains(item.name))
            fail(where, QStringLiteral("имя «%1» уже занято").arg(item.name));
        names.insert(item.name);
        result.append(std::move(item));
    }
    return result;
}

QJsonObject parsedDocument(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("символ %1").arg(error.offset), error.errorString());
    // A root that is an array gives an empty object here, so the caller's StrictObject then
    // reports the first missing key, format.
    return document.object();
}

// What every kind of template starts with: its format, title, data set, page and font.
template <typename Template>
void readHead(const StrictObject &root, const char *format, Template &result)
{
    // The root's keys are checked before this, so a list template given to
    // ReportTemplate::fromJson has already failed on its unknown key pageItems.
    if (root.text("format") != QLatin1String(format))
        fail(root.where("format"), QStringLiteral("это не шаблон отчёта"));
    if (root.number("version") != formatVersion)
        fail(root.where("version"), QStringLiteral("поддерживается только версия %1").arg(formatVersion));
    result.title = root.text("title");
    result.dataSetName = root.text("dataSet");
    result.fontFamily = root.text("font");
    result.pageLayout = readPage(root.value("page"));
}

QByteArray builtIn(const QString &resource, const QString &what)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(what + QStringLiteral(" не встроен в программу"));
    return file.readAll();
}

}  // namespace

int TemplateItem::fontPoints() const
{
    // A point is 1/72 inch and a pixel 1/96, so 16 pixels give 12 points. Halves round up: 10
    // pixels are 7.5 and become 8 points.
    return int(std::lround(fontPixels * 72.0 / 96.0));
}

ReportTemplate ReportTemplate::fromJson(const QByteArray &json)
{
    const StrictObject root(parsedDocument(json), QStringLiteral("шаблон"),
                            {"format", "version", "title", "dataSet", "page", "font", "items"});
    ReportTemplate result;
    readHead(root, formatName, result);
    QSet<QString> names;
    result.items = readItems(root, "items", names);
    return result;
}

ListTemplate ListTemplate::fromJson(const QByteArray &json)
{
    const StrictObject root(parsedDocument(json), QStringLiteral("шаблон"),
                            {"format", "version", "title", "dataSet", "page", "font", "pageItems", "rows"});
    ListTemplate result;
    readHead(root, listFormatName, result);
    // One set for both lists: an item of a row cannot take the name of a page item.
    QSet<QString> names;
    result.pageItems = readItems(root, "pageItems", names);
    const StrictObject rows(root.value("rows"), root.where("rows"), {"top", "height", "bottom", "items"});
    result.rowsTop = rows.nonNegative("top");
    result.rowHeight = rows.nonNegative("height");
    result.rowsBottom = rows.nonNegative("bottom");
    // At least one full row has to fit: with top 100 and height 20, a bottom of 120 passes and 119
    // does not. A zero height is refused too, as rowsPerPage divides by it.
    if (result.rowHeight <= 0 || result.rowsBottom < result.rowsTop + result.rowHeight)
        fail(rows.where("height"), QStringLiteral("строка должна помещаться между top и bottom"));
    result.rowItems = readItems(rows, "items", names);
    return result;
}

int ListTemplate::rowsPerPage() const
{
    // Part of a row is dropped: 150 units of room at a height of 40 make 3.75 rows, so 3. The
    // limit of 1 also covers a single exact row that rounding brings just under 1.
    return std::max(1, int((rowsBottom - rowsTop) / rowHeight));
}

const ListTemplate &ListTemplate::groupList()
{
    // Parsed on the first call and kept until the program ends. If reading throws, nothing is kept
    // and the next call tries again.
    static const ListTemplate groupList = fromJson(builtIn(QStringLiteral(":/report/group-list.json"), QStringLiteral("Шаблон списка группы")));
    return groupList;
}

const ListTemplate &ListTemplate::archiveList()
{
    static const ListTemplate archiveList =
        fromJson(builtIn(QStringLiteral(":/report/archive-list.json"), QStringLiteral("Шаблон списка архива")));
    return archiveList;
}

const ReportTemplate &ReportTemplate::questionnaire()
{
    // Const and shared by all callers. ReportComponent holds its template by value, so a page
    // layout set there does not reach this one.
    static const ReportTemplate questionnaire = fromJson(builtIn(QStringLiteral(":/report/questionnaire.json"), QStringLiteral("Шаблон анкеты")));
    return questionnaire;
}
