#include "report/PageDrawing.h"

#include "report/Fonts.h"
#include "report/ReportError.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QTextLayout>

namespace PageDrawing {
namespace {

// Every item lays out its text the same way, in 1/96-inch units.
constexpr qreal horizontalInset = 2;
constexpr qreal verticalInset = 1;
constexpr qreal extraLineSpacing = 2;
constexpr qreal ruleWidth = 1;

void drawWrappedText(QPainter &painter, const PreparedText &item)
{
    // The area ends half a rule above the bottom edge, where the rule begins.
    const qreal ruleHalf = item.bottomRule ? ruleWidth / 2 : 0;
    const QRectF area = item.box.adjusted(horizontalInset, verticalInset, -horizontalInset,
                                          -(verticalInset + ruleHalf));
    if (area.width() <= 0 || area.height() <= 0)
        return;

    // Qt turns points into pixels at the device's resolution, but painter units are 1/96 inch.
    QFont font(item.fontFamily);
    font.setPointSizeF(item.fontPoints * unitsPerInch / painter.device()->logicalDpiY());
    // Unhinted metrics break the lines alike on screen, paper and PDF.
    font.setHintingPreference(QFont::PreferNoHinting);

    QString text = item.text;
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);

    QTextLayout layout(text, font, painter.device());
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // A word wider than the box is broken rather than lost past its right edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal pitch = QFontMetricsF(font, painter.device()).height() + extraLineSpacing;
    layout.beginLayout();
    // Lines that would start below the area cannot be seen; the rest is cut at the box.
    for (qreal y = 0; y < area.height(); y += pitch) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, y));
    }
    layout.endLayout();

    painter.save();
    painter.setClipRect(item.box, Qt::IntersectClip);
    painter.setPen(Qt::black);
    layout.draw(&painter, area.topLeft());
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

void scaleToDevice(QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    painter.scale(device->logicalDpiX() / unitsPerInch, device->logicalDpiY() / unitsPerInch);
}

QImage renderPage(const PreparedPage &page, int dotsPerInch)
{
    const QSizeF inches = page.layout.fullRect(QPageLayout::Inch).size();
    QImage image(qRound(inches.width() * dotsPerInch), qRound(inches.height() * dotsPerInch), QImage::Format_RGB32);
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

SheetWriter::SheetWriter(QPagedPaintDevice &device) : m_device(device) {}

void SheetWriter::write(const PreparedPage &page)
{
    // Full-page mode puts the painter's origin at the paper's corner; drawPage adds the margins.
    QPageLayout layout = page.layout;
    layout.setMode(QPageLayout::FullPageMode);
    if (m_pages == 0) {
        m_device.setPageLayout(layout);
        if (!m_painter.begin(&m_device))
            throw ReportError(QStringLiteral("Не удаётся начать печать: устройство вывода недоступно"));
    } else {
        if (m_device.pageLayout() != layout)
            m_device.setPageLayout(layout);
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
