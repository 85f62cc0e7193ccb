#pragma once

#include "report/PreparedReport.h"

#include <QImage>
#include <QPainter>

class QPagedPaintDevice;
class QPaintDevice;

namespace PageDrawing {

// Template and prepared pages measure in 1/96 inch.
inline constexpr qreal unitsPerInch = 96.0;

// Draws the texts and rules of `page` and nothing else (no background, no border). The painter's
// origin must be the paper's top-left corner and one painter unit 1/96 inch: a caller scales the
// painter to its device (scaleToDevice) and may zoom or translate it further.
void drawPage(QPainter &painter, const PreparedPage &page);

// The height that `text` in `fontFamily` at `fontPixels` needs in a box `boxWidth` wide, its lines
// broken between words or anywhere within the box's insets: the lines with their spacing, without
// the insets above and below.
qreal textHeight(const QString &text, const QString &fontFamily, int fontPixels, qreal boxWidth);

// Scales a fresh painter so that one unit is 1/96 inch on its device.
void scaleToDevice(QPainter &painter);

// The whole sheet as an image on white paper, at `dotsPerInch`; imageSize is its size in pixels.
QImage renderPage(const PreparedPage &page, int dotsPerInch);
QSize imageSize(const PreparedPage &page, int dotsPerInch);

}  // namespace PageDrawing

// Paints prepared pages onto a printer or a PDF writer, one sheet per page, each with its own
// paper, orientation and margins. A printer is put in full-page mode (QPrinter::setFullPage) first.
class SheetWriter {
public:
    explicit SheetWriter(QPagedPaintDevice &device);
    SheetWriter(const SheetWriter &) = delete;
    SheetWriter &operator=(const SheetWriter &) = delete;

    // Throws ReportError when the device refuses to be painted on.
    void write(const PreparedPage &page);
    // Ends the painting; the device holds the pages written (none if none was).
    void finish();
    int pagesWritten() const { return m_pages; }

private:
    QPagedPaintDevice &m_device;
    QPainter m_painter;
    int m_pages = 0;
};
