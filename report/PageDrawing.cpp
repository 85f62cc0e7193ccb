#include "report/PageDrawing.h"

#include "report/Fonts.h"
#include "report/ReportError.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace PageDrawing {
namespace {

// Every item lays out its text the same way; sizes in 1/96-inch units.
constexpr qreal horizontalInset = 2;
constexpr qreal verticalInset = 1;
constexpr qreal extraLineSpacing = 2;
constexpr qreal ruleWidth = 1;
constexpr qreal tabStop = 80;  // a tab in a value moves on to the next multiple of this

// Text is laid out in points (1/72 inch), where every font size is a whole pixel size and nothing
// depends on the device's resolution: the same glyphs, line breaks and tab stops on screen, paper
// and PDF.
constexpr qreal unitsPerPoint = unitsPerInch / 72.0;

QFont pageFont(const QString &family, int pixels)
{
    QFont font(family);
    font.setPixelSize(pixels);
    // Unhinted metrics break the lines alike on every device.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void drawWrappedText(QPainter &painter, const PreparedText &item)
{
    // The area ends half a rule above the bottom edge, where the rule begins.
    const qreal ruleHalf = item.bottomRule ? ruleWidth / 2 : 0;
    const QRectF area = item.box.adjusted(horizontalInset, verticalInset, -horizontalInset,
                                          -(verticalInset + ruleHalf));
    if (area.width() <= 0 || area.height() <= 0)
        return;

    const QFont font = pageFont(item.fontFamily, item.fontPoints);

    QString text = item.text;
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);

    const qreal width = area.width() / unitsPerPoint;
    const qreal room = (area.width() + horizontalInset) / unitsPerPoint;  // up to the box's right edge
    const qreal height = area.height() / unitsPerPoint;
    const qreal pitch = QFontMetricsF(font).height() + extraLineSpacing / unitsPerPoint;
    struct Laid {
        qreal widest = 0;
        bool whole = false;  // every character is on a line that the area holds whole
    };
    auto layOut = [&](QTextLayout &layout, QTextOption::WrapMode wrap, qreal lineWidth) {
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(wrap);
        option.setTabStopDistance(tabStop / unitsPerPoint);
        layout.setTextOption(option);
        layout.beginLayout();
        Laid laid;
        int shown = 0;  // characters on lines that the area holds whole
        // Lines that would start below the area cannot be seen; the rest is cut at the box.
        for (qreal y = 0; y < height; y += pitch) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, y));
            laid.widest = std::max(laid.widest, line.naturalTextWidth());
            if (y + line.height() <= height)
                shown = line.textStart() + line.textLength();
        }
        laid.whole = shown >= text.size();
        layout.endLayout();
        return laid;
    };
    // Lines break between words within the insets. Text that the box can show whole only with the
    // room of the right inset gets that room: at 10 pt "Дополнительная информация:" needs a unit
    // more than its box leaves inside the insets. Where a word is wider than the box even so, the
    // lines break anywhere within the insets, rather than lose the word past the edge.
    // No paint device: a layout is that of the font alone, the same for every device.
    QTextLayout inside(text, font), wider(text, font);
    QTextLayout *chosen = &inside;
    Laid laid = layOut(inside, QTextOption::WordWrap, width);
    if (!laid.whole) {
        if (const Laid widened = layOut(wider, QTextOption::WordWrap, room); widened.whole) {
            laid = widened;
            chosen = &wider;
        }
    }
    if (laid.widest > room) {
        chosen = &inside;
        layOut(inside, QTextOption::WrapAtWordBoundaryOrAnywhere, width);
    }

    painter.save();
    painter.setClipRect(item.box, Qt::IntersectClip);
    painter.setPen(Qt::black);
    painter.translate(area.topLeft());
    painter.scale(unitsPerPoint, unitsPerPoint);
    chosen->draw(&painter, QPointF(0, 0));
    painter.restore();
}

void drawBottomRule(QPainter &painter, const QRectF &box)
{
    painter.setPen(QPen(Qt::black, ruleWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QLineF(box.bottomLeft(), box.bottomRight()));
}

}  // namespace

void drawPage(QPainter &painter, const PreparedPage &page)
{
    Fonts::installSubstitutes();
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // Items are placed inside the margins.
    const QMarginsF margins = page.layout.margins(QPageLayout::Inch) * unitsPerInch;
    painter.translate(margins.left(), margins.top());
    for (const PreparedText &item : page.texts) {
        if (!item.text.isEmpty())
            drawWrappedText(painter, item);
        if (item.bottomRule)
            drawBottomRule(painter, item.box);
    }
    painter.restore();
}

qreal textHeight(const QString &text, const QString &fontFamily, int fontPixels, qreal boxWidth)
{
    const QFontMetricsF metrics(pageFont(fontFamily, fontPixels));
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, (boxWidth - 2 * horizontalInset) / unitsPerPoint, 1e6),
                                               Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    const int lines = std::max(1, int(std::ceil(bounds.height() / metrics.height())));
    return lines * (metrics.height() + extraLineSpacing / unitsPerPoint) * unitsPerPoint;
}

void scaleToDevice(QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    painter.scale(device->logicalDpiX() / unitsPerInch, device->logicalDpiY() / unitsPerInch);
}

QSize imageSize(const PreparedPage &page, int dotsPerInch)
{
    const QSizeF inches = page.layout.fullRect(QPageLayout::Inch).size();
    return QSize(qRound(inches.width() * dotsPerInch), qRound(inches.height() * dotsPerInch));
}

QImage renderPage(const PreparedPage &page, int dotsPerInch)
{
    QImage image(imageSize(page, dotsPerInch), QImage::Format_RGB32);
    const int dotsPerMeter = qRound(dotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    scaleToDevice(painter);
    drawPage(painter, page);
    return image;
}

}  // namespace PageDrawing

namespace {

// A printer refuses a whole layout whose margins are narrower than the edge it cannot print on, and
// would keep its own paper; the device's margins play no part in full-page mode, so the paper and
// its orientation are given alone then.
void setPaper(QPagedPaintDevice &device, const QPageLayout &layout)
{
    if (device.setPageLayout(layout))
        return;
    device.setPageOrientation(layout.orientation());
    device.setPageSize(layout.pageSize());
}

}  // namespace

SheetWriter::SheetWriter(QPagedPaintDevice &device) : m_device(device) {}

void SheetWriter::write(const PreparedPage &page)
{
    // Full-page mode puts the painter's origin at the paper's corner; drawPage adds the margins.
    QPageLayout layout = page.layout;
    layout.setMode(QPageLayout::FullPageMode);
    if (m_pages == 0) {
        setPaper(m_device, layout);
        if (!m_painter.begin(&m_device))
            throw ReportError(QStringLiteral("Не удаётся начать печать: устройство вывода недоступно"));
    } else {
        if (m_device.pageLayout() != layout)
            setPaper(m_device, layout);
        if (!m_device.newPage())
            throw ReportError(QStringLiteral("Не удаётся начать новую страницу при печати"));
    }
    m_painter.resetTransform();
    PageDrawing::scaleToDevice(m_painter);
    PageDrawing::drawPage(m_painter, page);
    ++m_pages;
}

void SheetWriter::finish()
{
    if (m_painter.isActive())
        m_painter.end();
}
