/*
 * Paints the toolbar icons with QPainter, with no image files. icon asks render for a pixmap at
 * each size and state; render sets up a scaled painter, and draw picks the shapes for the kind.
 * The shape helpers set pen and brush on the shared painter and leave them set, so each step
 * chooses its own before it draws. Within an icon the order of the calls matters, as later shapes
 * cover earlier ones.
 */
#include "report/PreviewIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace PreviewIcons {
namespace {

// Every icon is drawn on a 24 × 24 grid and scaled to the size asked for.
constexpr qreal grid = 24;

const QColor ink(0x33, 0x33, 0x33);
const QColor paper(Qt::white);
const QColor accent(0x2a, 0x6f, 0xc9);

void sheet(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(ink, 1.2));
    p.setBrush(paper);
    p.drawRect(r);
}

void magnifier(QPainter &p, const QString &sign)
{
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn first so that the rim of the lens covers its rounded inner end.
    p.drawLine(QPointF(15, 15), QPointF(21, 21));
    p.setPen(QPen(ink, 1.6));
    p.setBrush(QColor(0xe8, 0xf1, 0xfb));
    p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
    p.setPen(QPen(accent, 1.8, Qt::SolidLine, Qt::RoundCap));
    // A plus needs both strokes and a minus only the level one; an empty sign leaves the lens bare
    // for the find icon.
    if (sign.contains(u'-') || sign.contains(u'+'))
        p.drawLine(QPointF(7, 10), QPointF(13, 10));
    if (sign.contains(u'+'))
        p.drawLine(QPointF(10, 7), QPointF(10, 13));
}

// Points towards tipX: with the tip at 7 and the base at 17 it points left, and with the two
// swapped it points right.
void triangle(QPainter &p, qreal tipX, qreal baseX)
{
    QPainterPath path;
    path.moveTo(tipX, 12);
    path.lineTo(baseX, 6);
    path.lineTo(baseX, 18);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawPath(path);
}

void bar(QPainter &p, qreal x)
{
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRect(QRectF(x, 6, 2.2, 12));
}

void draw(QPainter &p, Kind kind)
{
    switch (kind) {
    case Kind::Print:
        // This sheet reaches down to 10 and the printer's body starts at 9, so the body hides its
        // lower edge; the second sheet is drawn after the body and lies over it.
        sheet(p, QRectF(7, 3, 10, 7));
        p.setPen(QPen(ink, 1.2));
        p.setBrush(QColor(0xb0, 0xb4, 0xba));
        p.drawRoundedRect(QRectF(3, 9, 18, 8), 1.5, 1.5);
        sheet(p, QRectF(7, 14, 10, 7));
        p.setPen(QPen(ink, 0.8));
        p.drawLine(QPointF(9, 17), QPointF(15, 17));
        p.drawLine(QPointF(9, 19), QPointF(14, 19));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3c, 0xb0, 0x4a));
        p.drawEllipse(QPointF(18, 11.5), 0.9, 0.9);
        break;
    case Kind::Open: {
        p.setPen(QPen(ink, 1.2));
        p.setBrush(QColor(0xe0, 0xb0, 0x4c));
        QPainterPath back;
        back.moveTo(3, 19);
        back.lineTo(3, 5);
        back.lineTo(9, 5);
        back.lineTo(11, 7);
        back.lineTo(19, 7);
        back.lineTo(19, 10);
        // The path is left open: the fill closes it by itself, while the missing edge gets no
        // outline. The front of the folder then covers that side.
        p.drawPath(back);
        QPainterPath front;
        front.moveTo(3, 19);
        front.lineTo(7, 10);
        front.lineTo(22, 10);
        front.lineTo(18, 19);
        front.closeSubpath();
        p.setBrush(QColor(0xf4, 0xcc, 0x6e));
        p.drawPath(front);
        break;
    }
    case Kind::Save:
        p.setPen(QPen(ink, 1.2));
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 1.5, 1.5);
        p.setBrush(paper);
        p.drawRect(QRectF(7, 3.5, 10, 6.5));
        p.setBrush(QColor(0xdd, 0xdd, 0xdd));
        p.drawRect(QRectF(6.5, 13.5, 11, 7));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRect(QRectF(13.5, 4.5, 2, 4));
        break;
    case Kind::Find:
        magnifier(p, QString());
        break;
    case Kind::ZoomIn:
        magnifier(p, QStringLiteral("+"));
        break;
    case Kind::ZoomOut:
        magnifier(p, QStringLiteral("-"));
        break;
    case Kind::FullScreen: {
        p.setPen(QPen(ink, 1.2));
        p.setBrush(paper);
        p.drawRect(QRectF(3.5, 5.5, 17, 13));
        p.setPen(QPen(accent, 1.8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF corners[4][3] = {{{6, 10}, {6, 8}, {9, 8}},
                                       {{15, 8}, {18, 8}, {18, 10}},
                                       {{18, 14}, {18, 16}, {15, 16}},
                                       {{9, 16}, {6, 16}, {6, 14}}};
        // Each corner is an open line of three points, so the brush stays off and only the bracket
        // shows.
        for (const auto &corner : corners)
            p.drawPolyline(corner, 3);
        break;
    }
    case Kind::Outline:
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(6, 7), QPointF(6, 17));
        p.drawLine(QPointF(6, 12), QPointF(10, 12));
        p.drawLine(QPointF(6, 17), QPointF(10, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRect(QRectF(3, 3, 7, 4));
        p.drawRect(QRectF(11, 10, 10, 4));
        p.drawRect(QRectF(11, 15, 10, 4));
        break;
    case Kind::Thumbnails:
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col)
                sheet(p, QRectF(4 + col * 9, 3 + row * 10, 7, 8));
        break;
    case Kind::PageSettings:
        sheet(p, QRectF(5, 3, 14, 18));
        p.setPen(QPen(accent, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(7.5, 5.5, 9, 13));
        p.setPen(QPen(ink, 0.8));
        // Gives lines at 8, 10.5, 13 and 15.5; the next would be 18, below the bound of 17.
        for (qreal y = 8; y < 17; y += 2.5)
            p.drawLine(QPointF(9, y), QPointF(15, y));
        break;
    case Kind::First:
        // The bar ends at 7.2 and the tip starts at 7.5, so the two stand close without touching.
        // Last mirrors this with 16.5 and 16.8.
        bar(p, 5);
        triangle(p, 7.5, 18);
        break;
    case Kind::Prior:
        triangle(p, 7, 17);
        break;
    case Kind::Next:
        triangle(p, 17, 7);
        break;
    case Kind::Last:
        triangle(p, 16.5, 6);
        bar(p, 16.8);
        break;
    case Kind::Close:
        p.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
}

QPixmap render(Kind kind, int size, bool disabled)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // grid is a qreal, so 16 / 24 gives 0.67 and not an integer 0. Pen widths scale too: 1.2
    // becomes 2.4 pixels at size 48.
    painter.scale(size / grid, size / grid);
    if (disabled)
        painter.setOpacity(0.35);
    draw(painter, kind);
    return pixmap;
}

}  // namespace

QIcon icon(Kind kind)
{
    QIcon result;
    for (int size : {16, 24, 32, 48}) {
        result.addPixmap(render(kind, size, false), QIcon::Normal);
        // A disabled pixmap of our own keeps Qt from deriving a greyed one from the normal icon.
        result.addPixmap(render(kind, size, true), QIcon::Disabled);
    }
    return result;
}

}  // namespace PreviewIcons
