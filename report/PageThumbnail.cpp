/*
 * Gives a page as an icon that is drawn only when first shown. The engine keeps the page itself
 * and a key into the global pixmap cache; on a miss it renders the page again, then scales the
 * picture to the size asked for.
 */
#include "report/PageThumbnail.h"

#include "report/PageDrawing.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

namespace PageThumbnail {
namespace {

constexpr int dotsPerInch = 20;

class ThumbnailEngine : public QIconEngine {
public:
    explicit ThumbnailEngine(PreparedPage page) : m_page(std::move(page)) {}
    // A copy shares the cache key; once either is destroyed, the other misses and draws again.
    ThumbnailEngine(const ThumbnailEngine &) = default;
    ~ThumbnailEngine() override { QPixmapCache::remove(m_drawn); }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Shrinks but never enlarges: a 165 × 234 page asked for at 100 × 100 gives 70 × 100.
        const QSize whole = PageThumbnail::size(m_page);
        return whole.boundedTo(size) == whole ? whole : whole.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap drawn;
        // The cache may drop the pixmap at any time to make room.
        if (!QPixmapCache::find(m_drawn, &drawn)) {
            drawn = QPixmap::fromImage(PageDrawing::renderPage(m_page, dotsPerInch));
            m_drawn = QPixmapCache::insert(drawn);
        }
        // Every mode alike: a selected page keeps its white, the selection marks its number.
        const QSize fitting = actualSize(size, mode, state);
        return fitting == drawn.size() ? drawn : drawn.scaled(fitting, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QIconEngine *clone() const override { return new ThumbnailEngine(*this); }

private:
    PreparedPage m_page;
    QPixmapCache::Key m_drawn;
};

}  // namespace

QSize size(const PreparedPage &page)
{
    return PageDrawing::imageSize(page, dotsPerInch);
}

QIcon icon(const PreparedPage &page)
{
    // QIcon takes ownership of the engine.
    return QIcon(new ThumbnailEngine(page));
}

}  // namespace PageThumbnail
