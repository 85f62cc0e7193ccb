#pragma once

#include "report/PageView.h"
#include "report/PreparedReport.h"
#include "report/PreviewIcons.h"

#include <QList>
#include <QMainWindow>

class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QEventLoop;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QToolBar;
class ReportComponent;

// "Предварительный просмотр": the prepared pages of a report, with the toolbar to print, open and
// save them, find text, zoom, go from page to page and change the paper.
class PreviewWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int fillDelayMs = 50;
    static constexpr int zoomStep = 25;

    explicit PreviewWindow(ReportComponent &report, QWidget *parent = nullptr);
    ~PreviewWindow() override;

    // Shows the window maximised and modal, fills the report from within its modal loop and
    // returns once the window is closed.
    void exec();

    const QList<PreparedPage> &pages() const { return m_view->pages(); }
    bool isFilled() const { return m_filled; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fill();
    void showPages(const QList<PreparedPage> &pages);
    void updateActions();
    void updatePageBox(int page);
    void updateZoomBox();
    void applyZoomText(const QString &text);
    void rebuildThumbnails();

    void print();
    void openFile();
    void saveFile();
    void showFindBar();
    void find(int step);
    void toggleFullScreen(bool on);
    void pageSettings();

    QAction *addToolAction(QToolBar *bar, const QString &name, const QString &hint, PreviewIcons::Kind icon,
                       const QKeySequence &shortcut = {});

    ReportComponent &m_report;
    PageView *m_view;
    bool m_filled = false;
    QEventLoop *m_loop = nullptr;

    QAction *m_print;
    QAction *m_open;
    QAction *m_save;
    QAction *m_find;
    QAction *m_zoomIn;
    QAction *m_zoomOut;
    QComboBox *m_zoomBox;
    QAction *m_fullScreen;
    QAction *m_pageSettings;
    QAction *m_first;
    QAction *m_prior;
    QSpinBox *m_pageBox;
    QLabel *m_pageCount;
    QAction *m_next;
    QAction *m_last;

    QDockWidget *m_thumbnailsPanel;
    QListWidget *m_thumbnails;

    QToolBar *m_findBar;
    QLineEdit *m_findText;
    QCheckBox *m_matchCase;
    QLabel *m_findStatus;
    QList<PageView::Match> m_matches;
    int m_currentMatch = -1;
};
