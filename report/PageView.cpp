/*
 * Shows sheets in one scrolled column, using page units of 1/96 inch, content pixels in
 * m_pageRects, and viewport pixels, which are content pixels less the scroll bar values. relayout
 * turns the pages, the zoom and the window size into m_pageRects and the scroll ranges, so it must
 * run after a change to any of them; painting, page jumps and match positions read its result.
 * Moving a scroll bar comes back through scrollContentsBy, which works out the current page again
 * and repaints.
 */
#include "report/PageView.h"

#include "report/PageDrawing.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

constexpr int gap = 16;          // between the pages and around them, in pixels
constexpr int shadow = 3;
constexpr int wheelZoomStep = 25;  // percent, the same as the zoom buttons

const QColor desk(0x80, 0x80, 0x80);
const QColor matchColor(0xff, 0xf0, 0x6a);
const QColor currentMatchColor(0xff, 0xa5, 0x3c);

}  // namespace

PageView::PageView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

void PageView::setPages(const QList<PreparedPage> &pages)
{
    m_pages = pages;
    // Matches index into the page list, and textRect would follow old ones into the new pages, so
    // they go before the next repaint.
    m_matches.clear();
    m_currentMatch = -1;
    m_current = -1;
    relayout();
    verticalScrollBar()->setValue(0);
    updateCurrentPage();
    viewport()->update();
}

void PageView::setZoom(int percent)
{
    percent = std::clamp(percent, minZoom, maxZoom);
    // Asking for the percent that a fit has already reached must still go through, because it also
    // switches the fit off.
    if (percent == m_zoom && m_fit == Fit::None)
        return;
    // relayout changes the scroll ranges, which can scroll the view and move m_current, so the
    // page to return to is kept first.
    const int page = m_current;
    m_fit = Fit::None;
    m_zoom = percent;
    relayout();
    goToPage(page);
    emit zoomChanged(m_zoom);
}

void PageView::setFit(Fit fit)
{
    const int page = m_current;
    m_fit = fit;
    relayout();
    goToPage(page);
    emit zoomChanged(m_zoom);
}

qreal PageView::pixelsPerUnit() const
{
    return m_zoom / 100.0 * logicalDpiX() / PageDrawing::unitsPerInch;
}

QSizeF PageView::paperPixels(const PreparedPage &page, qreal scale) const
{
    return page.layout.fullRect(QPageLayout::Inch).size() * PageDrawing::unitsPerInch * scale;
}

void PageView::relayout()
{
    // A fit sets the zoom from the widest (or tallest) page and the room the window gives.
    if (m_fit != Fit::None && !m_pages.isEmpty()) {
        QSizeF largest;
        for (const PreparedPage &page : m_pages)
            largest = largest.expandedTo(paperPixels(page, logicalDpiX() / PageDrawing::unitsPerInch));
        const QSize room = viewport()->size() - QSize(2 * gap, 2 * gap);
        qreal ratio = room.width() / largest.width();
        if (m_fit == Fit::WholePage)
            ratio = std::min(ratio, room.height() / largest.height());
        // Paper is measured at 100 percent, so the ratio is the zoom: a viewport 632 pixels wide
        // leaves 600, and an 800-pixel page gets 75. The cast rounds down so that the page does
        // not outgrow the room.
        m_zoom = std::clamp(int(ratio * 100), minZoom, maxZoom);
    }

    m_pageRects.clear();
    const qreal scale = pixelsPerUnit();
    int width = 0;
    int y = gap;
    for (const PreparedPage &page : m_pages) {
        const QSize size = paperPixels(page, scale).toSize();
        m_pageRects.append(QRect(QPoint(0, y), size));
        width = std::max(width, size.width());
        // Ends as the content height with a gap under the last page: sheets 100 and 200 pixels
        // high start at 16 and 132, and y ends at 348.
        y += size.height() + gap;
    }
    const int contentWidth = width + 2 * gap;
    // Pages narrower than the window stand in its middle.
    const int left = std::max(gap, (viewport()->width() - width) / 2);
    for (QRect &rect : m_pageRects)
        rect.moveLeft(left + (width - rect.width()) / 2);

    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    viewport()->update();
}

void PageView::goToPage(int page)
{
    if (page < 0 || page >= m_pageRects.size())
        return;
    // Through scrollContentsBy this may first make another page current; the assignment below then
    // settles on the page asked for.
    verticalScrollBar()->setValue(m_pageRects[page].top() - gap);
    // The last pages may not reach the top of the window; they are current all the same.
    if (m_current != page) {
        m_current = page;
        emit currentPageChanged(page);
    }
    viewport()->update();
}

void PageView::updateCurrentPage()
{
    int page = m_pageRects.isEmpty() ? -1 : 0;
    // The page that holds the upper third of the window.
    const int mark = verticalScrollBar()->value() + viewport()->height() / 3;
    // Tops grow with i, so the last page that passes wins. With tops at 16 and 132, a 300-pixel
    // viewport scrolled to 30 has its mark at 130, and page 1 is current since 132 - 16 is 116.
    for (int i = 0; i < m_pageRects.size(); ++i)
        if (m_pageRects[i].top() - gap <= mark)
            page = i;
    if (page != m_current) {
        m_current = page;
        emit currentPageChanged(page);
    }
}

void PageView::setMatches(const QList<Match> &matches, int current)
{
    m_matches = matches;
    m_currentMatch = current;
    viewport()->update();
}

QRectF PageView::textRect(const Match &match) const
{
    const PreparedPage &page = m_pages[match.page];
    const qreal scale = pixelsPerUnit();
    const QMarginsF margins = page.layout.margins(QPageLayout::Inch) * PageDrawing::unitsPerInch;
    // The box starts inside the margins, so they are added in page units, before the scale is
    // applied.
    const QRectF box = page.texts[match.text].box.translated(margins.left(), margins.top());
    const QPointF origin = m_pageRects[match.page].topLeft() -
                           QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return QRectF(origin + box.topLeft() * scale, box.size() * scale);
}

void PageView::showMatch(const Match &match)
{
    if (match.page < 0 || match.page >= m_pages.size())
        return;
    const QRectF rect = textRect(match);
    // Scroll only as far as needed to bring the match into the window.
    const QRect room = viewport()->rect().adjusted(gap, gap, -gap, -gap);
    if (!room.contains(rect.toAlignedRect())) {
        // rect already has the scroll taken off, so its distance from the middle of the room is
        // what to add: a centre at 900 with the middle at 300 scrolls 600 further.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(rect.center().y()) - room.center().y());
        if (rect.left() < room.left() || rect.right() > room.right())
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(rect.center().x()) -
                                            room.center().x());
    }
    updateCurrentPage();
    viewport()->update();
}

void PageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), desk);
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const qreal scale = pixelsPerUnit();
    for (int i = 0; i < m_pages.size(); ++i) {
        const QRect sheet = m_pageRects[i].translated(-scroll);
        if (!sheet.adjusted(0, 0, shadow, shadow).intersects(event->rect()))
            continue;
        painter.fillRect(sheet.translated(shadow, shadow), QColor(0x50, 0x50, 0x50));
        painter.fillRect(sheet, Qt::white);
        // The highlight goes over the white sheet but under the text, which is drawn last and
        // stays readable.
        for (int m = 0; m < m_matches.size(); ++m)
            if (m_matches[m].page == i)
                painter.fillRect(textRect(m_matches[m]), m == m_currentMatch ? currentMatchColor : matchColor);
        painter.save();
        // The clip is given in viewport pixels, so it comes before the translation and scaling.
        painter.setClipRect(sheet);
        painter.translate(sheet.topLeft());
        painter.scale(scale, scale);
        PageDrawing::drawPage(painter, m_pages[i]);
        painter.restore();
    }
}

void PageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    updateCurrentPage();
}

void PageView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Deltas under 120 give 0 notches and leave the zoom alone; the event is still accepted,
        // so the pages do not scroll while Ctrl is held.
        const int notches = event->angleDelta().y() / 120;
        if (notches != 0)
            setZoom(m_zoom + notches * wheelZoomStep);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PageView::scrollContentsBy(int, int)
{
    updateCurrentPage();
    viewport()->update();
}
