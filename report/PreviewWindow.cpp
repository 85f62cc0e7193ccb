/*
 * Builds a report preview: a main window around a page view, with a toolbar, two side panels and a
 * search bar. exec shows it and runs a nested event loop; a timer in that loop starts fill, which
 * asks the report for its pages. Pages from a filling, an opened file or a changed layout all go
 * through showPages, which refreshes the thumbnails, the page box and the enabled actions. The
 * view holds the pages, the current page and the zoom; the toolbar sends it commands and follows
 * its signals. Search matches are indexes into those pages, so new pages make them void.
 */
#include "report/PreviewWindow.h"

#include "records/UserFacingError.h"
#include "report/PageSettingsDialog.h"
#include "report/PageThumbnail.h"
#include "report/PreparedReportFile.h"
#include "report/PreviewIcons.h"
#include "report/ReportComponent.h"
#include "report/ReportMessages.h"
#include "report/ReportPrinting.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using Icon = PreviewIcons::Kind;

// Presets for the zoom box only. The zoom can lie between them: one zoomStep of 25 up from 100
// asks for 125.
const QList<int> zoomPercents{25, 50, 75, 100, 150, 200};
// These two texts are both the entries shown and the keys that applyZoomText compares with, so the
// box and the comparison must go on using the same constants.
const QString pageWidthText = QStringLiteral("По ширине страницы");
const QString wholePageText = QStringLiteral("Страница целиком");

// Only %1 is a placeholder; the last percent sign stays as it is, so 75 gives "75%". applyZoomText
// reads this form back.
QString percentText(int percent)
{
    return QStringLiteral("%1%").arg(percent);
}

}  // namespace

// Every widget gets a Qt parent, which owns and deletes it; the raw pointer members only refer to
// them. No page exists yet when this returns: the filling waits for exec.
PreviewWindow::PreviewWindow(ReportComponent &report, QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_report(report), m_view(new PageView(this))
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setCentralWidget(m_view);
    m_view->setAccessibleName(QStringLiteral("Страницы отчёта"));

    QToolBar *bar = addToolBar(QStringLiteral("Панель инструментов"));
    bar->setObjectName(QStringLiteral("PreviewToolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setIconSize(QSize(24, 24));
    // The main window's context menu offers this action to hide the toolbar; disabled, it cannot
    // take the commands away.
    bar->toggleViewAction()->setEnabled(false);

    m_print = addToolAction(bar, QStringLiteral("Print"), QStringLiteral("Печать"), Icon::Print, QKeySequence::Print);
    m_open = addToolAction(bar, QStringLiteral("Open"), QStringLiteral("Открыть подготовленный отчёт"), Icon::Open,
                       QKeySequence::Open);
    m_save = addToolAction(bar, QStringLiteral("Save"), QStringLiteral("Сохранить подготовленный отчёт"), Icon::Save,
                       QKeySequence::Save);
    m_find = addToolAction(bar, QStringLiteral("Find"), QStringLiteral("Найти текст"), Icon::Find, QKeySequence::Find);
    bar->addSeparator();
    m_zoomIn = addToolAction(bar, QStringLiteral("ZoomIn"), QStringLiteral("Увеличить"), Icon::ZoomIn,
                         QKeySequence::ZoomIn);
    m_zoomOut = addToolAction(bar, QStringLiteral("ZoomOut"), QStringLiteral("Уменьшить"), Icon::ZoomOut,
                          QKeySequence::ZoomOut);
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("ZoomBox"));
    m_zoomBox->setToolTip(QStringLiteral("Масштаб"));
    m_zoomBox->setEditable(true);
    // A screen reader hears a list box by its text on this platform; what it is comes from the
    // typing box inside, which has the focus it hears.
    m_zoomBox->lineEdit()->setAccessibleName(m_zoomBox->toolTip());
    // Text typed into the box is never added as an entry, so the list stays at the six presets and
    // the two fits.
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    for (int percent : zoomPercents)
        m_zoomBox->addItem(percentText(percent));
    m_zoomBox->addItem(pageWidthText);
    m_zoomBox->addItem(wholePageText);
    // Wide enough for the longest entry: this text has 18 characters, the other fit 16.
    m_zoomBox->setMinimumContentsLength(int(pageWidthText.size()));
    bar->addWidget(m_zoomBox);
    m_fullScreen = addToolAction(bar, QStringLiteral("FullScreen"), QStringLiteral("Во весь экран"), Icon::FullScreen,
                             QKeySequence::FullScreen);
    m_fullScreen->setCheckable(true);
    bar->addSeparator();

    auto *outlinePanel = new QDockWidget(QStringLiteral("Структура отчёта"), this);
    outlinePanel->setObjectName(QStringLiteral("OutlinePanel"));
    auto *tree = new QTreeWidget(outlinePanel);
    tree->setHeaderHidden(true);
    outlinePanel->setWidget(tree);
    m_thumbnailsPanel = new QDockWidget(QStringLiteral("Эскизы страниц"), this);
    m_thumbnailsPanel->setObjectName(QStringLiteral("ThumbnailsPanel"));
    m_thumbnails = new QListWidget(m_thumbnailsPanel);
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setFlow(QListView::TopToBottom);
    m_thumbnails->setWrapping(false);
    m_thumbnails->setMovement(QListView::Static);
    m_thumbnails->setResizeMode(QListView::Adjust);
    m_thumbnails->setSpacing(8);
    // White sheets on the same grey desk as the pages.
    QPalette desk = m_thumbnails->palette();
    desk.setColor(QPalette::Base, QColor(0x80, 0x80, 0x80));
    desk.setColor(QPalette::Text, Qt::white);
    m_thumbnails->setPalette(desk);
    m_thumbnailsPanel->setWidget(m_thumbnails);
    for (QDockWidget *panel : {outlinePanel, m_thumbnailsPanel}) {
        // Closable alone means that the panels can be neither moved nor floated. It must stay,
        // because Qt disables the toggle action of a dock that cannot be closed, and that action
        // is the panel's toolbar button.
        panel->setFeatures(QDockWidget::DockWidgetClosable);
        addDockWidget(Qt::LeftDockWidgetArea, panel);
        panel->hide();
    }
    // The dock's own toggle action serves as the button, so its checked state follows the panel
    // even when the panel is closed by its title bar.
    QAction *outline = outlinePanel->toggleViewAction();
    outline->setObjectName(QStringLiteral("Outline"));
    outline->setIcon(PreviewIcons::icon(Icon::Outline));
    outline->setToolTip(QStringLiteral("Структура отчёта"));
    bar->addAction(outline);
    QAction *thumbnails = m_thumbnailsPanel->toggleViewAction();
    thumbnails->setObjectName(QStringLiteral("Thumbnails"));
    thumbnails->setIcon(PreviewIcons::icon(Icon::Thumbnails));
    thumbnails->setToolTip(QStringLiteral("Эскизы страниц"));
    bar->addAction(thumbnails);
    m_pageSettings = addToolAction(bar, QStringLiteral("PageSettings"), QStringLiteral("Параметры страницы"),
                               Icon::PageSettings);
    bar->addSeparator();

    m_first = addToolAction(bar, QStringLiteral("First"), QStringLiteral("Первая страница"), Icon::First,
                        QKeySequence(Qt::CTRL | Qt::Key_Home));
    m_prior = addToolAction(bar, QStringLiteral("Prior"), QStringLiteral("Предыдущая страница"), Icon::Prior);
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(QStringLiteral("PageBox"));
    m_pageBox->setToolTip(QStringLiteral("Номер страницы"));
    m_pageBox->setAccessibleName(m_pageBox->toolTip());
    m_pageBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageBox->setAlignment(Qt::AlignRight);
    // Without this, typing 12 would go to page 1 on the first digit; now valueChanged waits until
    // the entry is finished.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setMinimumWidth(48);
    bar->addWidget(m_pageBox);
    m_pageCount = new QLabel(bar);
    m_pageCount->setObjectName(QStringLiteral("PageCount"));
    m_pageCount->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(m_pageCount);
    m_next = addToolAction(bar, QStringLiteral("Next"), QStringLiteral("Следующая страница"), Icon::Next);
    m_last = addToolAction(bar, QStringLiteral("Last"), QStringLiteral("Последняя страница"), Icon::Last,
                       QKeySequence(Qt::CTRL | Qt::Key_End));
    bar->addSeparator();
    addToolAction(bar, QStringLiteral("Close"), QStringLiteral("Закрыть"), Icon::Close, QKeySequence(Qt::CTRL | Qt::Key_W));

    m_findBar = new QToolBar(QStringLiteral("Поиск"), this);
    m_findBar->setObjectName(QStringLiteral("FindBar"));
    m_findBar->setMovable(false);
    m_findBar->addWidget(new QLabel(QStringLiteral(" Найти: "), m_findBar));
    m_findText = new QLineEdit(m_findBar);
    m_findText->setObjectName(QStringLiteral("FindText"));
    m_findText->setAccessibleName(QStringLiteral("Найти"));
    m_findText->setClearButtonEnabled(true);
    m_findText->setMinimumWidth(240);
    m_findBar->addWidget(m_findText);
    QAction *findNext = m_findBar->addAction(QStringLiteral("Далее"));
    findNext->setObjectName(QStringLiteral("FindNext"));
    findNext->setToolTip(QStringLiteral("Следующее совпадение"));
    QAction *findPrevious = m_findBar->addAction(QStringLiteral("Назад"));
    findPrevious->setObjectName(QStringLiteral("FindPrevious"));
    findPrevious->setToolTip(QStringLiteral("Предыдущее совпадение"));
    m_matchCase = new QCheckBox(QStringLiteral("С учётом регистра"), m_findBar);
    m_findBar->addWidget(m_matchCase);
    m_findStatus = new QLabel(m_findBar);
    m_findStatus->setObjectName(QStringLiteral("FindStatus"));
    m_findStatus->setContentsMargins(8, 0, 8, 0);
    m_findBar->addWidget(m_findStatus);
    addToolBar(Qt::BottomToolBarArea, m_findBar);
    m_findBar->hide();
    // Qt's toolbar buttons take no focus; some commands (close, page settings, the panels) have no
    // key of their own, so Tab reaches every button as it reaches the boxes between them.
    for (QToolBar *toolBar : {bar, m_findBar}) {
        // Runs after both bars have all their actions, since a button added later would be left
        // out. The cast passes over separators and the boxes, which are not tool buttons.
        for (QAction *action : toolBar->actions()) {
            if (auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(action)))
                button->setFocusPolicy(Qt::TabFocus);
        }
    }

    connect(m_print, &QAction::triggered, this, &PreviewWindow::print);
    connect(m_open, &QAction::triggered, this, &PreviewWindow::openFile);
    connect(m_save, &QAction::triggered, this, &PreviewWindow::saveFile);
    connect(m_find, &QAction::triggered, this, &PreviewWindow::showFindBar);
    connect(m_zoomIn, &QAction::triggered, this, [this] { m_view->setZoom(m_view->zoom() + zoomStep); });
    connect(m_zoomOut, &QAction::triggered, this, [this] { m_view->setZoom(m_view->zoom() - zoomStep); });
    connect(m_zoomBox, &QComboBox::textActivated, this, &PreviewWindow::applyZoomText);
    connect(m_fullScreen, &QAction::toggled, this, &PreviewWindow::toggleFullScreen);
    connect(m_pageSettings, &QAction::triggered, this, &PreviewWindow::pageSettings);
    connect(m_first, &QAction::triggered, this, [this] { m_view->goToPage(0); });
    // No range check here: updateActions disables this action on the first page and Next on the
    // last one.
    connect(m_prior, &QAction::triggered, this, [this] { m_view->goToPage(m_view->currentPage() - 1); });
    connect(m_next, &QAction::triggered, this, [this] { m_view->goToPage(m_view->currentPage() + 1); });
    connect(m_last, &QAction::triggered, this, [this] { m_view->goToPage(int(pages().size()) - 1); });
    // The box counts from 1 and the view from 0, so 3 means index 2. The comparison leaves the
    // view alone when it already stands on that page.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int number) {
        if (number - 1 != m_view->currentPage())
            m_view->goToPage(number - 1);
    });
    // The Close action is kept in no member, so it is found by the object name given to
    // addToolAction; the two names must match.
    connect(findChild<QAction *>(QStringLiteral("Close")), &QAction::triggered, this, &QWidget::close);
    // The view is the source of truth for page and zoom: the controls ask it for a change, and its
    // signals then bring the controls up to date.
    connect(m_view, &PageView::currentPageChanged, this, &PreviewWindow::updatePageBox);
    connect(m_view, &PageView::zoomChanged, this, &PreviewWindow::updateZoomBox);
    // Showing the panel builds its items and hiding it drops them, both through the same method.
    connect(m_thumbnailsPanel, &QDockWidget::visibilityChanged, this, &PreviewWindow::rebuildThumbnails);
    connect(m_thumbnails, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { m_view->goToPage(m_thumbnails->row(item)); });
    connect(m_thumbnails, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { m_view->goToPage(m_thumbnails->row(item)); });
    // The argument of find: 0 searches afresh, 1 and -1 move through the matches already found.
    // Changed text or case needs a fresh search.
    connect(m_findText, &QLineEdit::textChanged, this, [this] { find(0); });
    connect(m_findText, &QLineEdit::returnPressed, this, [this] { find(1); });
    connect(m_matchCase, &QCheckBox::toggled, this, [this] { find(0); });
    connect(findNext, &QAction::triggered, this, [this] { find(1); });
    connect(findPrevious, &QAction::triggered, this, [this] { find(-1); });

    // With no pages, -1 puts 0 into the page box with the range 0 to 0, and the actions that need
    // pages start disabled.
    updatePageBox(-1);
    updateZoomBox();
    updateActions();
}

PreviewWindow::~PreviewWindow() = default;

// The hint becomes both the action's text and its tooltip; the name is for lookup with findChild.
QAction *PreviewWindow::addToolAction(QToolBar *bar, const QString &name, const QString &hint, Icon icon,
                                  const QKeySequence &shortcut)
{
    QAction *action = bar->addAction(PreviewIcons::icon(icon), hint);
    action->setObjectName(name);
    action->setToolTip(hint);
    // A standard key may have no binding on some platform, and several callers pass no shortcut at
    // all.
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    return action;
}

void PreviewWindow::exec()
{
    // Set before showing, because Qt applies a changed modality only when the window is next
    // shown.
    setWindowModality(Qt::ApplicationModal);
    // Filling starts from within the modal loop, once the window is on screen.
    QTimer::singleShot(fillDelayMs, this, &PreviewWindow::fill);
    showMaximized();
    QEventLoop loop;
    // Points to a local object, so it is valid only while exec runs; closeEvent uses it to end the
    // loop.
    m_loop = &loop;
    // If the window is already closed by now, the quit from closeEvent came before the loop began
    // and had no effect; entering the loop then would leave nothing to end it.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
}

void PreviewWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Null outside exec, when closing has no loop to end.
    if (m_loop)
        m_loop->quit();
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape leaves full screen; it does not close the window.
    if (event->key() == Qt::Key_Escape && m_fullScreen->isChecked()) {
        // Unchecking the action emits toggled, which runs toggleFullScreen; the button and the
        // window state thus change together.
        m_fullScreen->setChecked(false);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Called by the timer from exec and again by pageSettings after a change of paper. The expected
// exceptions are caught here, since Qt's event loop is no place for them to pass through. Either
// one closes the window, on a second filling too.
void PreviewWindow::fill()
{
    try {
        const PreparedReport prepared = m_report.prepareReport();
        // Set before showPages, because updateActions reads it there and would otherwise leave the
        // commands disabled.
        m_filled = true;
        showPages(prepared.pages);
        // These errors came along with a finished report, so its pages are shown first and the
        // window stays open.
        if (!prepared.errors.isEmpty())
            ReportMessages::showFillingErrors(this, prepared.errors);
    } catch (const UserFacingError &e) {
        ReportMessages::showFillingErrors(this, {e.message()});
        close();
    } catch (const ActionWithdrawn &) {
        close();  // the user stopped the filling: nothing to show
    }
}

void PreviewWindow::showPages(const QList<PreparedPage> &pages)
{
    // Read before setPages replaces the pages, so that the reader stays at the same place. If
    // index 9 was shown and the new report has 4 pages, the clamp gives 3; -1, no page, becomes 0.
    const int page = m_view->currentPage();
    m_view->setPages(pages);
    if (!pages.isEmpty())
        m_view->goToPage(std::clamp(page, 0, int(pages.size()) - 1));
    // Old matches hold page and text indexes that may not exist in the new pages. A visible search
    // bar searches again at once; a hidden one does so when showFindBar opens it.
    m_matches.clear();
    m_currentMatch = -1;
    if (m_findBar->isVisible())
        find(0);
    rebuildThumbnails();
    // Called directly because the page count can change while the current page does not.
    updatePageBox(m_view->currentPage());
    updateActions();
}

void PreviewWindow::updateActions()
{
    // Both are needed: a report can be filled and still have no pages.
    const bool ready = m_filled && !pages().isEmpty();
    for (QAction *action : {m_print, m_open, m_save, m_find, m_pageSettings})
        action->setEnabled(ready);
    // The bar would have nothing to search, and its own buttons are not among the actions disabled
    // above.
    if (!ready)
        m_findBar->hide();
    // The index is -1 when there is no page, and last is then -1 too, so all four moves are
    // disabled. With a single page both are 0, with the same result.
    const int page = m_view->currentPage();
    const int last = int(pages().size()) - 1;
    m_first->setEnabled(page > 0);
    m_prior->setEnabled(page > 0);
    m_next->setEnabled(page >= 0 && page < last);
    m_last->setEnabled(page >= 0 && page < last);
    m_pageBox->setEnabled(last > 0);
}

void PreviewWindow::updatePageBox(int page)
{
    // setRange and setValue can both change the number; unblocked, valueChanged would send the
    // view to a page while the box is still being set up.
    const QSignalBlocker blocker(m_pageBox);
    const int count = int(pages().size());
    // With pages the range is 1 to count; without them it is 0 to 0, which lets page -1 show as 0.
    m_pageBox->setRange(count == 0 ? 0 : 1, std::max(count, 0));
    m_pageBox->setValue(page + 1);
    m_pageCount->setText(QStringLiteral("из %1").arg(count));
    // The list is empty while its panel is hidden, and may still hold the old pages' items during
    // showPages, so the row is checked against the list itself.
    if (page >= 0 && page < m_thumbnails->count())
        m_thumbnails->setCurrentRow(page);
    updateActions();
}

void PreviewWindow::updateZoomBox()
{
    const QSignalBlocker blocker(m_zoomBox);
    // A fit is shown by its name, not by the percentage it happens to give.
    switch (m_view->fit()) {
    case PageView::Fit::PageWidth:
        m_zoomBox->setCurrentText(pageWidthText);
        break;
    case PageView::Fit::WholePage:
        m_zoomBox->setCurrentText(wholePageText);
        break;
    case PageView::Fit::None:
        m_zoomBox->setCurrentText(percentText(m_view->zoom()));
        break;
    }
    // The buttons stop at the view's limits, whether a fit or a percentage led there.
    m_zoomIn->setEnabled(m_view->zoom() < PageView::maxZoom);
    m_zoomOut->setEnabled(m_view->zoom() > PageView::minZoom);
}

void PreviewWindow::applyZoomText(const QString &text)
{
    if (text == pageWidthText) {
        m_view->setFit(PageView::Fit::PageWidth);
        return;
    }
    if (text == wholePageText) {
        m_view->setFit(PageView::Fit::WholePage);
        return;
    }
    // Both trims matter: " 75 % " becomes "75 %", then "75 " and at last 75. A number without the
    // sign is accepted as well.
    QString digits = text.trimmed();
    if (digits.endsWith(u'%'))
        digits.chop(1);
    bool ok = false;
    const int percent = digits.trimmed().toInt(&ok);
    if (ok)
        m_view->setZoom(percent);
    // Puts the zoom in force back into the box, which replaces text that is not a number and a
    // value the view did not take as given.
    updateZoomBox();
}

void PreviewWindow::rebuildThumbnails()
{
    // Items only while the panel shows, each drawing its page once it is painted: a hidden panel
    // costs nothing, and a closed preview keeps no thumbnails.
    m_thumbnails->clear();
    if (!m_thumbnailsPanel->isVisible())
        return;
    // The list has one icon size for all items, so it takes the greatest width and the greatest
    // height. Thumbnails of 90 by 127 and 127 by 90 give 127 by 127.
    QSize largest;
    for (int i = 0; i < pages().size(); ++i) {
        auto *item = new QListWidgetItem(PageThumbnail::icon(pages()[i]), QString::number(i + 1), m_thumbnails);
        item->setTextAlignment(Qt::AlignHCenter);
        largest = largest.expandedTo(PageThumbnail::size(pages()[i]));
    }
    // The fixed size is for a report without pages. The panel's least width follows from the icon
    // width: 96 gives 144.
    m_thumbnails->setIconSize(largest.isEmpty() ? QSize(96, 128) : largest);
    m_thumbnailsPanel->setMinimumWidth(m_thumbnails->iconSize().width() + 48);
    m_thumbnails->setCurrentRow(m_view->currentPage());
}

void PreviewWindow::print()
{
    ReportPrinting::printWithDialog(this, pages(), m_view->currentPage(), m_report);
}

void PreviewWindow::openFile()
{
    QFileDialog dialog(this, QStringLiteral("Открыть подготовленный отчёт"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({PreparedReportFile::nameFilter(), QStringLiteral("Все файлы (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    try {
        // load finishes before showPages is called, so a file that cannot be read leaves the
        // present pages as they are.
        showPages(PreparedReportFile::load(dialog.selectedFiles().constFirst()));
    } catch (const UserFacingError &e) {
        ReportMessages::showError(this, e.message());
    }
}

void PreviewWindow::saveFile()
{
    QFileDialog dialog(this, QStringLiteral("Сохранить подготовленный отчёт"));
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(PreparedReportFile::nameFilter());
    // Added by the dialog when the name typed has no suffix of its own.
    dialog.setDefaultSuffix(PreparedReportFile::suffix);
    dialog.selectFile(m_report.reportTemplate().title + u'.' + PreparedReportFile::suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    try {
        // Saves the pages as the view holds them, including a layout changed for one page.
        PreparedReportFile::save(pages(), dialog.selectedFiles().constFirst());
    } catch (const UserFacingError &e) {
        ReportMessages::showError(this, e.message());
    }
}

void PreviewWindow::showFindBar()
{
    m_findBar->show();
    m_findText->setFocus();
    m_findText->selectAll();
    // Searches again even for unchanged text, because the pages may have been replaced while the
    // bar was hidden.
    find(0);
}

// A step of 0 rebuilds the matches from all pages; another step moves through them, wrapping at
// both ends. Each match is one text item that contains the wanted words, however often they occur
// in it.
void PreviewWindow::find(int step)
{
    const QString wanted = m_findText->text();
    const Qt::CaseSensitivity cs = m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (step == 0) {
        m_matches.clear();
        m_currentMatch = -1;
        if (!wanted.isEmpty()) {
            for (int p = 0; p < pages().size(); ++p)
                for (int t = 0; t < pages()[p].texts.size(); ++t)
                    if (pages()[p].texts[t].text.contains(wanted, cs))
                        m_matches.append({p, t});
        }
        // The first match on the page shown or after it.
        for (int m = 0; m < m_matches.size() && m_currentMatch < 0; ++m)
            if (m_matches[m].page >= m_view->currentPage())
                m_currentMatch = m;
        // Every match lies before the current page, so the search wraps to the first one.
        if (m_currentMatch < 0 && !m_matches.isEmpty())
            m_currentMatch = 0;
    } else if (!m_matches.isEmpty()) {
        const int count = int(m_matches.size());
        // Adding count keeps the result from being negative, as C++ remainders keep the sign: with
        // 5 matches, -1 from index 0 gives -1, then 4, the last match. One step on from 4 gives 0.
        m_currentMatch = ((m_currentMatch + step) % count + count) % count;
    }
    // Also called with an empty list and -1, so that the view gets the empty result of a search
    // that found nothing.
    m_view->setMatches(m_matches, m_currentMatch);
    if (m_currentMatch >= 0)
        m_view->showMatch(m_matches[m_currentMatch]);
    if (wanted.isEmpty())
        m_findStatus->clear();
    else if (m_matches.isEmpty())
        m_findStatus->setText(QStringLiteral("Текст не найден"));
    else
        m_findStatus->setText(QStringLiteral("Совпадение %1 из %2").arg(m_currentMatch + 1).arg(m_matches.size()));
}

void PreviewWindow::toggleFullScreen(bool on)
{
    if (on)
        showFullScreen();
    else
        showMaximized();
}

void PreviewWindow::pageSettings()
{
    // The index is valid because updateActions enables this command only when there are pages.
    const int page = m_view->currentPage();
    PageSettingsDialog dialog(pages()[page].layout, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (dialog.scope() == PageSettingsDialog::Scope::CurrentPage) {
        // pages() is a const reference into the view, so the change is made in a copy. Only this
        // page's layout changes; nothing is filled again, and the report keeps its own layout.
        QList<PreparedPage> changed = pages();
        changed[page].layout = dialog.pageLayout();
        showPages(changed);
        return;
    }
    // The whole report is filled again in the new paper, which stays for later prints.
    m_report.setPageLayout(dialog.pageLayout());
    fill();
}
