// The questionnaire: its template, filling from the records of a query, drawing, print-pdf.
#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "report/PageDrawing.h"
#include "report/ReportDataSource.h"
#include "report/ReportError.h"
#include "report/ReportFiller.h"
#include "report/ReportTemplate.h"
#include "tests/PreparedTexts.h"
#include "tests/TestDatabase.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "tools/Commands.h"
#include "tools/DemoStudents.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The data set's name as the template's expressions spell it, for example
// [frxDBDataset1."Группа"]. fill() gives its source this name unless told otherwise; under another
// name no value item finds its data, which otherDataSetLeavesEveryValueEmpty relies on.
const QString dataSetName = QStringLiteral("frxDBDataset1");

// An empty list of columns selects everything; otherwise each name is quoted and the names are
// joined by commas, which lets a test leave one field out. Ordering by the key field gives the
// records a fixed order, so the tests may expect record i on page i.
QString selectAll(const QStringList &columns = {})
{
    QStringList quoted;
    for (const QString &column : columns)
        quoted << Schema::quoted(column);
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
        .arg(columns.isEmpty() ? QStringLiteral("*") : quoted.join(u','), Schema::quoted(StudentRecord::tableName),
             Schema::quoted(StudentRecord::keyField));
}

// Fills the questionnaire from the records `sql` selects, as the print command does.
PreparedReport fill(const TestDatabase &db, const QString &sql, const QString &name = dataSetName)
{
    // The connection, the data set and the source are locals that end with this call, while the
    // tests go on reading the returned report. The data set points to the connection and the
    // source to the data set, so they are declared in that order and destroyed in the reverse one.
    Connection connection(QStringLiteral("report-test"));
    connection.open(db.path());
    QueryDataSet records(QStringLiteral("report-test"));
    records.setConnection(&connection);
    records.setSql(sql);
    records.open();
    QueryDataSetSource source(name, &records);
    return fillReport(ReportTemplate::questionnaire(), source);
}

// The reference points into the template that ReportTemplate::questionnaire() hands out, so it
// must not be kept longer than that. An unknown name ends the whole run: qFatal does not return,
// which is why no return follows the loop.
const TemplateItem &templateItem(const QString &name)
{
    for (const TemplateItem &item : ReportTemplate::questionnaire().items)
        if (item.name == name)
            return item;
    qFatal("no template item %s", qPrintable(name));
}

// An item counts as a value when at least one of its parts is a field; a caption has none. The
// tests use this to choose between an expected field value and the caption's own text.
bool isValueItem(const QString &name)
{
    const TemplateItem &t = templateItem(name);
    return std::any_of(t.parts.begin(), t.parts.end(), [](const ContentPart &p) { return p.isField(); });
}

// Pairs the demo values with field names shifted by one: values[0] belongs to fieldName(1). Field
// 0 gets no value here, just as the tests that build their records by hand start counting at 1.
QList<QPair<QString, QString>> demoStudent(quint64 index)
{
    const QStringList values = DemoStudents::student(index);
    QList<QPair<QString, QString>> pairs;
    for (int i = 0; i < values.size(); ++i)
        pairs << qMakePair(StudentRecord::fieldName(i + 1), values[i]);
    return pairs;
}

// Changes the value in place and keeps the order of the pairs. A field the record does not hold is
// passed over without a word and nothing is added.
void setValue(QList<QPair<QString, QString>> &record, const QString &field, const QString &value)
{
    for (auto &pair : record)
        if (pair.first == field)
            pair.second = value;
}

// A page of the questionnaire's paper holding one item of our own.
PreparedPage pageWith(const QRectF &box, int points, const QString &text)
{
    // The layout is the questionnaire's own, so pixels() finds the same margins here as on a
    // filled page, and the box is measured from the corner inside them.
    return {ReportTemplate::questionnaire().pageLayout,
            {{QStringLiteral("Memo"), box, QStringLiteral("Arial"), points, false, text}}};
}

// Twice the 96 units per inch in which the boxes are given, so one unit of a box is two pixels of
// the image.
constexpr int dpi = 192;

// A box of the page in the pixels of an image rendered at `dpi`.
QRectF pixels(const PreparedPage &page, const QRectF &box)
{
    // Boxes start at the margins' corner, the image at the paper's edge, so the margins are added
    // before scaling. With margins of 10 mm, about 37.8 units, a left edge at 50 lands at (50 +
    // 37.8) * 2, or about 175.6 pixels.
    const QMarginsF margins = page.layout.margins(QPageLayout::Inch) * 96;
    const qreal scale = dpi / 96.0;
    return QRectF((box.left() + margins.left()) * scale, (box.top() + margins.top()) * scale, box.width() * scale,
                  box.height() * scale);
}

// Smoothed edges of letters and rules are grey. Those darker than 160 of 255 count as ink, so a
// half-covered pixel of about 128 does, while a faint one of 200 does not.
bool isInk(QRgb pixel)
{
    return qGray(pixel) < 160;
}

// The rows of `image` holding ink, grouped into bands (one per line of text).
QList<QPair<int, int>> inkBands(const QImage &image)
{
    // Rows are searched over the image's full width, so lines of text standing side by side would
    // melt into one band. That is why it is used on pages with a single item.
    QList<QPair<int, int>> bands;
    for (int y = 0; y < image.height(); ++y) {
        // Reading the row as QRgb takes four bytes per pixel for granted; an image in another
        // format would be misread.
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const bool ink = std::any_of(row, row + image.width(), isInk);
        // A band grows while inked rows follow each other and a new one starts after a gap. Ink on
        // rows 10 to 12 and 15 gives (10, 12) and (15, 15).
        if (ink && (bands.isEmpty() || bands.last().second != y - 1))
            bands.append({y, y});
        else if (ink)
            bands.last().second = y;
    }
    return bands;
}

// Unites one-pixel rectangles, starting from a null one that adds nothing; an image without ink
// therefore gives a null rectangle. The edges are inclusive: bottom() is the last inked row
// itself.
QRect inkBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Counts the page objects by their type entry. The character after "Page" must not be an "s", or
// the "/Pages" node that groups them would be counted too. Latin-1 turns each byte into one
// character, so binary streams do no harm, but page objects inside a compressed stream would not
// be found.
int pdfPageCount(const QByteArray &pdf)
{
    static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page[^s])"));
    return int(QString::fromLatin1(pdf).count(page));
}

}  // namespace

// Each slot runs once for every row of its _data companion. Most build a TestDatabase, fill the
// questionnaire through fill() and compare the prepared texts, which needs no drawing. Where the
// look matters, PageDrawing::renderPage draws the page and the pixels are searched for ink; those
// tests expect the measures of Liberation Sans. The last ones edit the template's JSON and run the
// printing commands.
class ReportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The row without surnames fixes the edge case: a query without records gives a report with no
    // pages and no errors, not one blank page.
    void onePagePerRecordInOrder_data()
    {
        QTest::addColumn<QStringList>("surnames");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one") << QStringList{QStringLiteral("Иванова")};
        QTest::newRow("two") << QStringList{QStringLiteral("Иванова"), QStringLiteral("Петров")};
    }

    void onePagePerRecordInOrder()
    {
        QFETCH(QStringList, surnames);
        TestDatabase db;
        for (const QString &surname : surnames)
            db.insert({{QStringLiteral("ФамилияСТ"), surname}});
        const PreparedReport report = fill(db, selectAll());
        // QCOMPARE leaves the test when it fails, so the loop below does not index a page that was
        // not made.
        QCOMPARE(report.pages.size(), surnames.size());
        for (int i = 0; i < surnames.size(); ++i) {
            QCOMPARE(preparedText(report.pages[i], QStringLiteral("Memo5")).text, surnames[i]);
            QCOMPARE(report.pages[i].layout.pageSize().id(), QPageSize::A4);
            QCOMPARE(report.pages[i].layout.orientation(), QPageLayout::Portrait);
            QCOMPARE(report.pages[i].layout.margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
        }
        QVERIFY(report.errors.isEmpty());
    }

    void eachValueGoesToItsItemAndCaptionsStayAsWritten()
    {
        // Every field holds its own name, so a value in the wrong item shows.
        TestDatabase db;
        QList<QPair<QString, QString>> record;
        // The count starts at 1, so the key is not given a value; the database numbers the record
        // itself.
        for (int i = 1; i < int(StudentRecord::fields.size()); ++i)
            record << qMakePair(StudentRecord::fieldName(i), StudentRecord::fieldName(i));
        db.insert(record);
        const PreparedReport report = fill(db, selectAll());
        QCOMPARE(report.pages.size(), 1);
        const PreparedPage &page = report.pages[0];
        // 41 of these are the values that everyFieldIsPrintedInItsOwnItem lists one by one; the
        // other 50 are captions.
        QCOMPARE(page.texts.size(), 91);
        QStringList shown;
        for (const PreparedText &text : page.texts) {
            const TemplateItem &t = templateItem(text.name);
            // Only the first part of a value item is looked at, so this holds as long as such an
            // item consists of a single expression. A new item that mixes words and a field would
            // need another expectation here.
            const QString expected = isValueItem(text.name) ? t.parts[0].field : t.content;
            QCOMPARE(text.text, expected);
            QCOMPARE(text.box, t.box);
            shown << text.text;
        }
        // These fields are in the record but have no item in the template. As each field holds its
        // own name, looking for the name among the printed texts is enough.
        for (const QString &unprinted :
             {QStringLiteral("Код"), QStringLiteral("МестоПроживДоПоступ"), QStringLiteral("ТворКол")})
            QVERIFY2(!shown.contains(unprinted), qPrintable(unprinted));
        // Captions are compared letter for letter with the template's wording, so a change of
        // wording there has to be repeated here.
        QCOMPARE(preparedText(page, QStringLiteral("Memo49")).text, QStringLiteral("Иформация об отце:"));
        QCOMPARE(preparedText(page, QStringLiteral("Memo25")).text, QStringLiteral("в г.Vivovoreе:"));
    }

    void everyFieldIsPrintedInItsOwnItem_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("items");  // none: the field is not printed
        QTest::addColumn<QPointF>("at");  // the top-left corner of the item's box
        // One row per printed field, named after its item. The position is given in the template's
        // units from the margins' corner, so moving an item on the form means changing its row.
        const auto printed = [](const char16_t *field, const char *item, QPointF at) {
            QTest::addRow("%s", item) << QString::fromUtf16(field) << QStringList{QString::fromLatin1(item)} << at;
        };
        printed(u"ФамилияСТ", "Memo5", {90.48825, 94.48825});
        printed(u"ДатаРождСТ", "Memo9", {358.83488, 94.48825});
        printed(u"Группа", "Memo43", {585.60668, 94.48825});
        printed(u"ИмяСТ", "Memo6", {90.48825, 113.3859});
        printed(u"ОтчествоСТ", "Memo7", {90.48825, 132.28355});
        printed(u"СемПолСТ", "Memo11", {166.07885, 170.07885});
        printed(u"Муж_ЖенаСТ", "Memo13", {379.40971, 170.07885});
        printed(u"ДетиСт", "Memo15", {603.96104, 170.07885});
        printed(u"ТелДомСТ", "Memo18", {298.3624, 207.87415});
        printed(u"ТелМобСТ", "Memo20", {528.91373, 207.87415});
        printed(u"АдресПоПрописке", "Memo24", {167.07885, 245.66945});
        printed(u"АдресВРубц", "Memo26", {167.07885, 264.5671});
        printed(u"СКемПрожВРубц", "Memo30", {166.77984, 282.55133});
        printed(u"Обучение", "Memo35", {188.75603, 321.3624});
        printed(u"СтоимостьОбуч", "Memo37", {392.85065, 321.3624});
        printed(u"Оплачено", "Memo41", {578.04762, 321.3624});
        printed(u"ДолгПоОпл", "Memo39", {578.04762, 339.3624});
        printed(u"СпортСекции", "Memo33", {359.05535, 377.953});
        printed(u"ОбществРабота", "Memo32", {359.05535, 396.85065});
        printed(u"Школа", "Memo27", {268.34663, 415.7483});
        printed(u"СведОЗаболев", "Memo28", {211.65368, 453.5436});
        // From here the rows come in pairs at the same height: the mother's value on the left, the
        // father's some 359 to 363 units to the right. Memo53 and Memo91, for example, both stand
        // at 548.03185. Swapped columns would show as a wrong item and a wrong position.
        printed(u"ФамилияМатери", "Memo53", {90.70872, 548.03185});
        printed(u"ФамилияОтца", "Memo91", {453.5436, 548.03185});
        printed(u"ИмяМатери", "Memo54", {90.70872, 566.9295});
        printed(u"ИмяОтца", "Memo90", {453.5436, 566.9295});
        printed(u"ОтчествоМатери", "Memo55", {90.70872, 585.82715});
        printed(u"ОтчествоОтца", "Memo89", {453.5436, 585.82715});
        printed(u"ГодРожденияМатери", "Memo57", {113.3859, 623.62245});
        printed(u"ГодРожденияОтца", "Memo88", {472.44125, 623.62245});
        printed(u"ОбразованиеМатери", "Memo59", {113.3859, 661.41775});
        printed(u"ОбразованиеОтца", "Memo87", {472.44125, 661.41775});
        printed(u"МестоРаботыМатери", "Memo61", {113.3859, 699.21305});
        printed(u"МестоРаботыОтца", "Memo86", {472.44125, 699.21305});
        printed(u"ДолжностьМатери", "Memo63", {113.3859, 737.00835});
        printed(u"ДолжностьОтца", "Memo85", {472.44125, 737.00835});
        printed(u"ТелДомМатери", "Memo68", {170.07885, 793.7013});
        printed(u"ТелДомОтца", "Memo84", {529.1342, 793.7013});
        printed(u"ТелМобМатери", "Memo67", {170.07885, 812.59895});
        printed(u"ТелМобОтца", "Memo83", {529.1342, 812.59895});
        printed(u"ТелСлужМатери", "Memo70", {170.07885, 831.4966});
        printed(u"ТелСлужОтца", "Memo81", {529.1342, 831.4966});
        // Fields without an item expect an empty list and the default point, which is what the
        // search leaves when it finds nothing.
        for (const char16_t *field : {u"МестоПроживДоПоступ", u"ТворКол"})
            QTest::addRow("%s", QString::fromUtf16(field).toUtf8().constData())
                << QString::fromUtf16(field) << QStringList() << QPointF();
    }

    void everyFieldIsPrintedInItsOwnItem()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, items);
        QFETCH(QPointF, at);
        // Every field holds a value of its own, so an item bound to another field prints another value.
        const auto valueOf = [](const QString &name) { return QStringLiteral("значение %1").arg(name); };
        TestDatabase db;
        QList<QPair<QString, QString>> record;
        for (int i = 1; i < int(StudentRecord::fields.size()); ++i)
            record << qMakePair(StudentRecord::fieldName(i), valueOf(StudentRecord::fieldName(i)));
        db.insert(record);
        const PreparedReport report = fill(db, selectAll());
        QCOMPARE(report.pages.size(), 1);
        // All items showing the value are collected, not just the first, so a field printed in two
        // places fails the comparison of the lists. printedAt keeps the last place found, which is
        // the only one once the lists agree.
        QStringList printedIn;
        QPointF printedAt;
        for (const PreparedText &text : report.pages[0].texts)
            if (text.text == valueOf(field)) {
                printedIn << text.name;
                printedAt = text.box.topLeft();
            }
        QCOMPARE(printedIn, items);
        QCOMPARE(printedAt, at);
    }

    void emptyRecordPrintsCaptionsAndAllRules_data()
    {
        // The first row inserts a record that names no field at all, the second names all but the
        // key with an empty text. Both have to print alike: captions and rules, but no values.
        QTest::addColumn<bool>("emptyTexts");
        QTest::newRow("fields without value") << false;
        QTest::newRow("fields with empty text") << true;
    }

    void emptyRecordPrintsCaptionsAndAllRules()
    {
        QFETCH(bool, emptyTexts);
        TestDatabase db;
        QList<QPair<QString, QString>> record;
        if (emptyTexts)
            for (int i = 1; i < int(StudentRecord::fields.size()); ++i)
                record << qMakePair(StudentRecord::fieldName(i), QString());
        db.insert(record);
        const PreparedReport report = fill(db, selectAll());
        QCOMPARE(report.pages.size(), 1);
        const PreparedPage &page = report.pages[0];
        const QImage image = PageDrawing::renderPage(page, dpi);

        int rules = 0;
        for (const PreparedText &text : page.texts) {
            QCOMPARE(text.text, isValueItem(text.name) ? QString() : templateItem(text.name).content);
            if (!text.bottomRule)
                continue;
            ++rules;
            // Every column along the bottom edge is dark within a pixel of it.
            const QRectF box = pixels(page, text.box);
            // The rule is looked for along the box's bottom edge; the rows above and below it are
            // read as well, because the edge seldom falls on a whole pixel.
            const int y = qRound(box.bottom());
            // The scan leaves out the ends, where the rule may cover a pixel only in part. A left
            // edge at 256.57, for instance, starts the scan at 258.
            for (int x = qCeil(box.left()) + 1; x < qFloor(box.right()) - 1; ++x) {
                const bool dark = isInk(image.pixel(x, y - 1)) || isInk(image.pixel(x, y)) || isInk(image.pixel(x, y + 1));
                QVERIFY2(dark, qPrintable(QStringLiteral("%1: no rule at x=%2").arg(text.name).arg(x)));
            }
        }
        // Without this count the test would pass if no item had a rule. 46 is more than the 41
        // values, so some captions are ruled as well.
        QCOMPARE(rules, 46);
    }

    void longValuesAreCutAtTheirBoxes()
    {
        TestDatabase db;
        // Both records come from the same demo student and differ only in the three fields set
        // below, so any difference between the two drawn pages comes from those. The first has to
        // be inserted before setValue changes the record.
        QList<QPair<QString, QString>> record = demoStudent(3);
        db.insert(record);
        // The sentence has 58 characters; five of them give 290, enough for the 255 taken below.
        const QString longText = QStringLiteral("Очень длинное значение, которое не помещается в своё поле ").repeated(5);
        setValue(record, QStringLiteral("ФамилияСТ"), longText.left(50));
        setValue(record, QStringLiteral("АдресПоПрописке"), longText.left(255));
        setValue(record, QStringLiteral("ТелСлужОтца"), QString(30, u'8'));  // one unbroken word
        db.insert(record);

        const PreparedReport report = fill(db, selectAll());
        QCOMPARE(report.pages.size(), 2);
        const QImage shortValues = PageDrawing::renderPage(report.pages[0], dpi);
        const QImage longValues = PageDrawing::renderPage(report.pages[1], dpi);
        // The three boxes in pixels, rounded outwards and widened by one pixel for smoothed edges.
        // Pixels may differ inside them and nowhere else.
        QRegion changedItems;
        for (const QString &name : {QStringLiteral("Memo5"), QStringLiteral("Memo24"), QStringLiteral("Memo81")})
            changedItems += pixels(report.pages[1], preparedText(report.pages[1], name).box).toAlignedRect().adjusted(-1, -1, 1, 1);
        int changed = 0;
        for (int y = 0; y < longValues.height(); ++y)
            for (int x = 0; x < longValues.width(); ++x)
                if (shortValues.pixel(x, y) != longValues.pixel(x, y)) {
                    QVERIFY2(changedItems.contains(QPoint(x, y)), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                    ++changed;
                }
        // Shows that the long values were drawn at all; two equal images would pass the loop
        // without a single check.
        QVERIFY(changed > 0);
    }

    void textWrapsWithinTheBoxAndIsClipped_data()
    {
        // lines counts the bands of ink, a line cut by the box's bottom included. The second row
        // has no space to break at, so the word itself must be broken.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("words") << QStringLiteral("один два три четыре пять шесть семь восемь девять десять") << 3;
        QTest::newRow("one long word") << QString(60, u'ж') << 3;
        QTest::newRow("line break") << QStringLiteral("первая\nвторая") << 2;
    }

    void textWrapsWithinTheBoxAndIsClipped()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        // Room for two whole lines; a third starts inside the box and is cut at its bottom.
        const QRectF box(50, 50, 120, 42);
        const PreparedPage page = pageWith(box, 10, text);
        const QImage image = PageDrawing::renderPage(page, dpi);
        // Text keeps 2 units from the box's sides and 1 from its top, which leaves 116 of the 120
        // units for a line. One more pixel is allowed for smoothing.
        const QRectF area = pixels(page, box.adjusted(2, 1, -2, 0));
        const QRect ink = inkBounds(image);
        QVERIFY2(area.adjusted(-1, -1, 1, 1).contains(ink), qPrintable(QStringLiteral("ink beyond the box")));

        const QList<QPair<int, int>> bands = inkBands(image);
        QCOMPARE(bands.size(), lines);
        // Lines follow each other at the font's height plus 2 units (Liberation Sans: 1.117 em).
        const qreal pitch = (1.117 * 10 * 96 / 72 + 2) * dpi / 96;
        // For 10 points the pitch is 1.117 * 13.33 + 2 = 16.89 units, or 33.79 pixels. Two lines
        // take about 34 of the box's 42 units, so some 8 remain for the third. The tops of the ink
        // are compared, and the 2 pixels allow for letters of different height.
        QVERIFY2(qAbs(bands[1].first - bands[0].first - pitch) <= 2,
                 qPrintable(QStringLiteral("line pitch %1, expected %2").arg(bands[1].first - bands[0].first).arg(pitch)));
        // The cut line must reach the last row of pixels inside the box. The bottom lies at (50 +
        // 42 + 37.8) * 2 = 259.6, so that row is 259. A line dropped whole instead of cut would
        // end higher.
        if (lines == 3)
            QCOMPARE(ink.bottom(), qCeil(pixels(page, box).bottom()) - 1);
    }

    void fontSizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("points");
        QTest::newRow("title") << QStringLiteral("Memo21") << 22;
        QTest::newRow("student heading") << QStringLiteral("Memo1") << 18;
        QTest::newRow("mother heading") << QStringLiteral("Memo48") << 18;
        QTest::newRow("father heading") << QStringLiteral("Memo49") << 18;
        QTest::newRow("caption") << QStringLiteral("Memo2") << 10;
        QTest::newRow("value") << QStringLiteral("Memo5") << 10;
        QTest::newRow("ruled caption") << QStringLiteral("Memo64") << 10;
    }

    void fontSizes()
    {
        QFETCH(QString, name);
        QFETCH(int, points);
        TestDatabase db;
        // A record without values is enough: it gives a page, and the fonts come from the
        // template.
        db.insert({});
        const PreparedReport report = fill(db, selectAll());
        const PreparedText &text = preparedText(report.pages[0], name);
        QCOMPARE(text.fontPoints, points);
        QCOMPARE(text.fontFamily, QStringLiteral("Arial"));

        // Drawn at that size: capitals of Liberation Sans stand 0.688 em tall.
        const PreparedPage page = pageWith(QRectF(0, 0, 400, 60), points, QStringLiteral("НННН"));
        // "Н" is flat at top and bottom, so its ink is as tall as a capital: about 18.3 pixels at
        // 10 points and 40.4 at 22. One point more or less changes it by 1.8 pixels, which is
        // beyond the 1.5 allowed.
        const qreal capHeight = 0.688 * points * 96 / 72 * dpi / 96;
        const int drawn = inkBounds(PageDrawing::renderPage(page, dpi)).height();
        QVERIFY2(qAbs(drawn - capHeight) <= 1.5, qPrintable(QStringLiteral("%1 px, expected %2").arg(drawn).arg(capHeight)));
    }

    void missingFieldIsACollectedError_data()
    {
        // The message is expected once for two records, not once per page, and not at all when
        // there is no record to fill from.
        QTest::addColumn<int>("records");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("two records") << 2
                                     << QStringList{QStringLiteral("Memo27: поле «Школа» отсутствует в наборе данных «frxDBDataset1»")};
        QTest::newRow("no record") << 0 << QStringList{};
    }

    void missingFieldIsACollectedError()
    {
        QFETCH(int, records);
        QFETCH(QStringList, errors);
        TestDatabase db;
        for (int i = 0; i < records; ++i)
            db.insert(demoStudent(quint64(i)));
        // The table keeps the field; only the query leaves it out, so the data set comes without
        // that column.
        QStringList columns;
        for (int i = 0; i < int(StudentRecord::fields.size()); ++i)
            if (StudentRecord::fieldName(i) != QStringLiteral("Школа"))
                columns << StudentRecord::fieldName(i);
        const PreparedReport report = fill(db, selectAll(columns));
        QCOMPARE(report.errors, errors);
        QCOMPARE(report.pages.size(), records);
        for (const PreparedPage &page : report.pages) {
            // The item whose field is missing stays blank while the others are still filled: the
            // error is noted and the page goes on.
            QCOMPARE(preparedText(page, QStringLiteral("Memo27")).text, QString());
            QVERIFY(!preparedText(page, QStringLiteral("Memo5")).text.isEmpty());
        }
    }

    void otherDataSetLeavesEveryValueEmpty()
    {
        TestDatabase db;
        db.insert(demoStudent(0));
        const PreparedReport report = fill(db, selectAll(), QStringLiteral("frxDBDataset2"));
        QCOMPARE(report.pages.size(), 1);
        // One error for each of the 41 value items, as none of them can reach its data set. The
        // page itself is still made.
        QCOMPARE(report.errors.size(), 41);
        QVERIFY(report.errors[0].contains(QStringLiteral("«frxDBDataset1» не подключён")));
        for (const PreparedText &text : report.pages[0].texts)
            if (isValueItem(text.name))
                QCOMPARE(text.text, QString());
    }

    void sameSourceFillsAgain_data()
    {
        // A forward-only query cannot step back to its first record, so filling a second time
        // shows that the source starts over in that case as well.
        QTest::addColumn<bool>("forwardOnly");
        QTest::newRow("scrollable") << false;
        QTest::newRow("forward only") << true;
    }

    void sameSourceFillsAgain()
    {
        QFETCH(bool, forwardOnly);
        TestDatabase db;
        db.insert(demoStudent(0));
        db.insert(demoStudent(1));
        Connection connection(QStringLiteral("refill"));
        connection.open(db.path());
        QueryDataSet records(QStringLiteral("refill"));
        records.setConnection(&connection);
        records.setSql(selectAll());
        records.setForwardOnly(forwardOnly);
        records.open();
        QueryDataSetSource source(dataSetName, &records);
        const PreparedReport first = fillReport(ReportTemplate::questionnaire(), source);
        const PreparedReport second = fillReport(ReportTemplate::questionnaire(), source);
        // Keeps two empty reports from passing as equal below.
        QCOMPARE(first.pages.size(), 2);
        QVERIFY(first.pages == second.pages);
    }

    void templateIsReadStrictly_data()
    {
        // Each row replaces one piece of the template and names a part of the message it must
        // cause. The backslashed quotes are the ones JSON itself escapes inside a string.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("misspelt key") << "\"bottomRule\": true" << "\"bottomrule\": true" << "неизвестный ключ «bottomrule»";
        QTest::newRow("missing key") << "\"fontPx\": 29, " << "" << "нет ключа «fontPx»";
        QTest::newRow("wrong type") << "\"fontPx\": 29" << "\"fontPx\": \"29\"" << "items[0].fontPx: ожидается число";
        QTest::newRow("expression") << "[frxDBDataset1.\\\"ФамилияСТ\\\"]" << "[frxDBDataset1.ФамилияСТ]"
                                    << "должно иметь вид";
        QTest::newRow("unclosed expression") << "[frxDBDataset1.\\\"Группа\\\"]" << "[frxDBDataset1.\\\"Группа\\\""
                                             << "должно иметь вид";
        QTest::newRow("same name twice") << "\"Memo1\"" << "\"Memo21\"" << "имя «Memo21» уже занято";
        QTest::newRow("newer version") << "\"version\": 1" << "\"version\": 2" << "поддерживается только версия 1";
        QTest::newRow("not JSON") << "\"items\": [" << "\"items\": " << "Шаблон отчёта, символ";
    }

    void templateIsReadStrictly()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        QFile file(QStringLiteral(":/report/questionnaire.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString json = QString::fromUtf8(file.readAll());
        // If the template no longer held the piece, nothing would be spoilt and the row would test
        // nothing; this tells so by name.
        QVERIFY2(json.contains(from), qPrintable(from));
        // Only the first occurrence is replaced, so one item is spoilt and the rest of the
        // template stays valid.
        json.replace(json.indexOf(from), from.size(), to);
        try {
            ReportTemplate::fromJson(json.toUtf8());
            QFAIL("accepted");
        } catch (const ReportError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // "DB" and "OUT" stand for the database and the PDF, whose names printPdf puts in. The exit
    // code is 0 for success, 1 for a failure and 2 for wrong arguments.
    void printPdf_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("change");  // a statement run on the database first
        QTest::addColumn<QString>("droppedColumn");  // a column the database lacks
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("pages");  // 0: the earlier OUT.pdf stays as it was
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("one record") << QStringList{"DB", "OUT", "2"} << none << none << 0 << 1 << none;
        QTest::newRow("every record") << QStringList{"DB", "OUT"} << none << none << 0 << 3 << none;
        // A missing column is reported and gives code 1, yet the page is written, unlike the other
        // failures, which leave the earlier file.
        QTest::newRow("column missing")
            << QStringList{"DB", "OUT", "2"} << none << QStringLiteral("Школа") << 1 << 1
            << QStringLiteral("Были обнаружены следующие ошибки:\nMemo27: поле «Школа» отсутствует");
        QTest::newRow("unknown key") << QStringList{"DB", "OUT", "99"} << none << none << 1 << 0
                                     << QStringLiteral("нет записи с кодом 99; PDF не записан");
        QTest::newRow("no records") << QStringList{"DB", "OUT"} << QStringLiteral("DELETE FROM \"ИформацияОСтуденте\"")
                                    << none << 1 << 0 << QStringLiteral("нет ни одной записи; PDF не записан");
        QTest::newRow("key not a number") << QStringList{"DB", "OUT", "2a"} << none << none << 2 << 0
                                          << QStringLiteral("должен быть целым числом, а не «2a»");
        QTest::newRow("no database") << QStringList{"missing.mdb", "OUT"} << none << none << 1 << 0
                                     << QStringLiteral("«missing.mdb» не найден");
        QTest::newRow("no such folder") << QStringList{"DB", "missing/out.pdf"} << none << none << 1 << 0
                                        << QStringLiteral("Не удаётся записать «missing/out.pdf»");
        // An empty error means that nothing at all may be written to the error stream, even though
        // the code is 2 here.
        QTest::newRow("no output named") << QStringList{"DB"} << none << none << 2 << 0 << none;
    }

    // A disk that fills up while the PDF is written: said so, and the earlier file stays whole.
    void aFullDiskIsToldAsSuch_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("print-pdf") << QStringLiteral("print-pdf");
        QTest::newRow("print-list") << QStringLiteral("print-list");
    }
    void aFullDiskIsToldAsSuch()
    {
        QFETCH(QString, command);
        TestDatabase db;
        db.insertDemo(300);
        const QString out = QDir(db.folder()).filePath(QStringLiteral("out.pdf"));
        // The earlier content serves as the witness: a command that wrote straight into the file
        // would have destroyed it before it failed.
        writeFile(out, "earlier");
        // Files may grow to 64 KiB only; the PDF is larger.
        const ToolRun run = runProgram(QStringLiteral("/bin/sh"), db.folder(),
                                       {QStringLiteral("-c"), QStringLiteral("ulimit -f 64; trap '' XFSZ; exec \"$0\" \"$@\""),
                                        builtProgram(QStringLiteral("anketa-db")), command, db.path(), out});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Не удаётся записать «%1»: диск заполнен").arg(out)), qPrintable(run.err));
        QCOMPARE(contentOf(out), QByteArray("earlier"));
    }

    void printPdf()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, change);
        QFETCH(QString, droppedColumn);
        QFETCH(int, exitCode);
        QFETCH(int, pages);
        QFETCH(QString, error);
        TestDatabase db;
        db.insertDemo(3);
        if (!change.isEmpty())
            db.exec(change);
        if (!droppedColumn.isEmpty())
            db.dropColumn(droppedColumn);
        // The relative names of the rows, such as "missing.mdb" and "missing/out.pdf", are thereby
        // looked up in the test's own folder.
        WorkingDirectory cwd(db.folder());
        const QString out = QStringLiteral("анкета.pdf");
        QFile earlier(out);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        // The anchors make only a whole argument count, so a path or name that merely contains
        // these letters is left alone.
        arguments.replaceInStrings(QRegularExpression(QStringLiteral("^DB$")), db.path());
        arguments.replaceInStrings(QRegularExpression(QStringLiteral("^OUT$")), out);

        QString outText, errText;
        QTextStream outStream(&outText), errStream(&errText);
        // The command is called as a function in this process, so its output goes to strings and
        // its exit code is the returned value.
        QCOMPARE(printPdfCommand(arguments, outStream, errStream), exitCode);
        QVERIFY2(error.isEmpty() ? errText.isEmpty() : errText.contains(error), qPrintable(errText));
        // Opened again by name, so what is read is the file that now stands there, whether it was
        // replaced or left.
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        const QByteArray written = earlier.readAll();
        if (pages == 0) {
            QCOMPARE(written, QByteArray("earlier"));
        } else {
            QVERIFY(written.startsWith("%PDF-"));
            QCOMPARE(pdfPageCount(written), pages);
        }
    }
};

TEST_MAIN(ReportTest)
#include "test_report.moc"
