#pragma once

#include "report/PreparedReport.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QRect>

// Prepared pages one below the other on a grey desk, at a zoom, drawn by the same routine as the
// printout. The wheel scrolls; Ctrl+wheel zooms.
class PageView : public QAbstractScrollArea {
    Q_OBJECT

public:
    enum class Fit { None, PageWidth, WholePage };

    // A text item that holds a match of the find command.
    struct Match {
        int page = 0;
        int text = 0;
    };

    static constexpr int minZoom = 10;
    static constexpr int maxZoom = 500;

    explicit PageView(QWidget *parent = nullptr);

    void setPages(const QList<PreparedPage> &pages);
    const QList<PreparedPage> &pages() const { return m_pages; }

    // Percent of the paper's real size; the fits follow the window's size.
    int zoom() const { return m_zoom; }
    Fit fit() const { return m_fit; }
    void setZoom(int percent);
    void setFit(Fit fit);

    int currentPage() const { return m_current; }  // -1 without pages
    void goToPage(int page);

    void setMatches(const QList<Match> &matches, int current);
    void showMatch(const Match &match);

Q_SIGNALS:
    void currentPageChanged(int page);
    void zoomChanged(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    qreal pixelsPerUnit() const;  // screen pixels per 1/96 inch at the present zoom
    QSizeF paperPixels(const PreparedPage &page, qreal scale) const;
    void relayout();
    void updateCurrentPage();
    QRectF textRect(const Match &match) const;  // in viewport coordinates

    QList<PreparedPage> m_pages;
    QList<QRect> m_pageRects;  // in content coordinates
    int m_zoom = 100;
    Fit m_fit = Fit::None;
    int m_current = -1;
    QList<Match> m_matches;
    int m_currentMatch = -1;
};
