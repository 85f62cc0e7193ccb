#include "ui/DBGrid.h"

#include "ui/WaitCursor.h"
#include "ui/WorkProgressDialog.h"

#include "records/dataset/TableDataSet.h"
#include "ui/DataSetTableModel.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui/WaitCursor.h"
#include "ui/WorkProgressDialog.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int gridRowHeight = 18;
constexpr int indicatorWidth = 14;
constexpr int unlimitedLength = 32767;  // QLineEdit's own limit

int roundUpToRows(int pixels)
{
    return (pixels + gridRowHeight - 1) / gridRowHeight * gridRowHeight;
}

// A light shade of `colour` over `base`.
QColor tint(const QColor &colour, const QColor &base)
{
    constexpr float share = 0.3f;
    const auto mixed = [&](float of, float over) { return share * of + (1 - share) * over; };
    return QColor::fromRgbF(mixed(colour.redF(), base.redF()), mixed(colour.greenF(), base.greenF()),
                            mixed(colour.blueF(), base.blueF()));
}
}

// ---- the cell editor ---------------------------------------------------------------------

// Cell editors limit typing to the field's size and hand their text to the grid, which puts it
// into the record.
class DBGridDelegate : public QStyledItemDelegate {
public:
    explicit DBGridDelegate(DBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            connect(line, &QLineEdit::textEdited, m_grid, &DBGrid::cellTyped);
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            const int field = m_grid->tableModel()->columns()[index.column()].index;
            const int size = m_grid->table() && field >= 0 ? m_grid->table()->declaredSize(field) : 0;
            // A stored value longer than the field's size (an imported one) is shown whole, not cut.
            const int shown = int(index.data(Qt::EditRole).toString().size());
            line->setMaxLength(std::max(size > 0 ? size : unlimitedLength, shown));
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    // The current cell is filled with the selection's colour only while the list has the focus;
    // without it, only tinted, so that a keyboard user sees whether keys go to the list.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected) || m_grid->hasFocus())
            return;
        QPalette &palette = option->palette;
        palette.setColor(QPalette::Highlight, tint(palette.color(QPalette::Highlight), palette.color(QPalette::Base)));
        palette.setColor(QPalette::HighlightedText, palette.color(QPalette::Text));
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            m_grid->storeCellText(index.row(), index.column(), line->text());
    }

private:
    DBGrid *m_grid;
};

// ---- the grid ----------------------------------------------------------------------------

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new DataSetTableModel(this))
{
    setModel(m_model);
    setItemDelegate(new DBGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    // Scrolled by whole rows, lined up with the top wherever the list stands; at the end the space
    // below the last row stays empty rather than a cut row showing at the top.
    setVerticalScrollMode(ScrollPerPixel);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (const int whole = roundUpToRows(value); whole != value)
            verticalScrollBar()->setValue(whole);
    });
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(gridRowHeight);
    verticalHeader()->setFixedWidth(indicatorWidth);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DBGrid::orderByColumn);
}

void DBGrid::orderByColumn(int column)
{
    TableDataSet *data = table();
    const int field = column < m_model->columns().size() ? m_model->columns()[column].index : -1;
    if (data && data->isActive() && field >= 0)
        guarded([&] {
            // Gone before an error's box shows.
            const WaitCursor::During waiting;
            WorkProgressDialog progress(this, QStringLiteral("Порядок списка"), QStringLiteral("Упорядочение списка…"));
            data->setOrder(field, data->orderField() == field && !data->isOrderDescending(), progress);
        });
    showOrder();  // the header flipped its indicator itself, whatever became of the order
}

void DBGrid::orderByCurrentColumn()
{
    if (currentIndex().isValid())
        orderByColumn(currentIndex().column());
}

void DBGrid::showOrder()
{
    TableDataSet *data = table();
    const int column = data && data->isActive() ? m_model->column(data->orderField()) : -1;
    horizontalHeader()->setSortIndicator(column, data && data->isOrderDescending() ? Qt::DescendingOrder
                                                                                   : Qt::AscendingOrder);
}

TableDataSet *DBGrid::table() const
{
    return source() ? source()->dataSet() : nullptr;
}

bool DBGrid::isUntouchedNewRecord() const
{
    const TableDataSet *t = table();
    return t && t->state() == DataSetState::Insert && !source()->isRecordTouched();
}

void DBGrid::setColumns(const QStringList &descriptions)
{
    m_descriptions = descriptions;
    QList<DataSetTableModel::Column> columns;
    for (const QString &description : descriptions) {
        const QStringList parts = description.split(u'|');
        DataSetTableModel::Column column;
        column.field = parts.value(0);
        column.title = parts.value(1, column.field);
        const QString width = parts.value(2);
        column.visible = width != QLatin1String("hidden");
        column.width = column.visible && !width.isEmpty() ? width.toInt() : 64;
        columns << column;
    }
    m_model->setColumns(columns);
    applyColumnLayout();
}

void DBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(gridRowHeight);
    bar->setPageStep(std::max(gridRowHeight, viewport()->height() / gridRowHeight * gridRowHeight));
    bar->setMaximum(roundUpToRows(bar->maximum()));
}

void DBGrid::applyColumnLayout()
{
    const auto &columns = m_model->columns();
    for (int c = 0; c < columns.size(); ++c) {
        setColumnHidden(c, !columns[c].visible);
        setColumnWidth(c, columns[c].width);
    }
}

void DBGrid::attached()
{
    m_model->setDataSet(table());
    applyColumnLayout();
    syncCurrentCell();
    showOrder();
}

void DBGrid::activeChanged()
{
    m_model->reset();
    applyColumnLayout();
    syncCurrentCell();
    showOrder();
}

void DBGrid::viewReset()
{
    const int column = currentIndex().column();  // the rows change, the column stays
    m_model->reset();
    syncCurrentCell(column);
    showOrder();
}

// While the rows shift, the view moves its current cell along; the current record that follows
// puts it where it belongs.
void DBGrid::rowsAboutToBeInserted(int first, int count)
{
    const QScopedValueRollback syncing(m_syncing, true);
    m_topBeforeRowsMove = rowAt(0);
    m_model->rowsAboutToBeInserted(first, count);
}

void DBGrid::rowsInserted(int first, int count)
{
    const QScopedValueRollback syncing(m_syncing, true);
    m_model->rowsInserted(first, count);
    if (m_topBeforeRowsMove >= 0 && first < m_topBeforeRowsMove)
        keepRowsOnScreen(count);
}

void DBGrid::rowsAboutToBeRemoved(int first, int count)
{
    const QScopedValueRollback syncing(m_syncing, true);
    m_topBeforeRowsMove = rowAt(0);
    m_model->rowsAboutToBeRemoved(first, count);
}

void DBGrid::rowsRemoved(int first, int count)
{
    const QScopedValueRollback syncing(m_syncing, true);
    m_model->rowsRemoved(first, count);
    if (m_topBeforeRowsMove >= 0 && first < m_topBeforeRowsMove)
        keepRowsOnScreen(-std::min(count, m_topBeforeRowsMove - first));
}

void DBGrid::keepRowsOnScreen(int rowsAbove)
{
    // Rows that came or went above the screen (another program's) do not move the rows on it.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + rowsAbove * gridRowHeight);
}

void DBGrid::rowChanged(int viewRow)
{
    m_model->rowChanged(viewRow);
}

void DBGrid::currentRecordChanged(DataSetObserver::Scroll scroll)
{
    m_model->currentRecordChanged();
    syncCurrentCell();
    if (currentIndex().isValid())
        scrollTo(currentIndex(), scroll == DataSetObserver::Scroll::Centre ? PositionAtCenter : EnsureVisible);
}

void DBGrid::fieldChanged(int field)
{
    m_model->fieldChanged(field);
}

void DBGrid::stateChanged()
{
    m_model->currentStateChanged();
}

void DBGrid::updateRecord()
{
    // An open cell editor holds typed text: hand it over before the record is written.
    if (state() == EditingState) {
        if (QWidget *editor = indexWidget(currentIndex()); editor)
            commitData(editor);
        else if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            commitData(focused);
    }
}

void DBGrid::syncCurrentCell(int preferredColumn)
{
    if (m_syncing)
        return;
    const QScopedValueRollback syncing(m_syncing, true);
    const TableDataSet *t = table();
    const int row = t && t->isActive() ? t->recNo() : -1;
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearCurrentIndex();
    } else if (currentIndex().row() != row) {
        int column = currentIndex().isValid() ? currentIndex().column() : preferredColumn;
        if (column < 0 || isColumnHidden(column))
            for (column = 0; column < m_model->columnCount() && isColumnHidden(column); ++column) {
            }
        selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::ClearAndSelect);
    }
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_syncing || !current.isValid() || !table() || current.row() == table()->recNo())
        return;
    m_syncing = true;
    guarded([&] { table()->moveTo(current.row()); });
    m_syncing = false;
    // The move may have failed, or an abandoned new record may have shifted the rows.
    if (currentIndex().row() != table()->recNo()) {
        const int column = current.column();  // the rows may have been reset meanwhile
        m_syncing = true;
        if (table()->recNo() >= 0)
            selectionModel()->setCurrentIndex(m_model->index(table()->recNo(), column),
                                              QItemSelectionModel::ClearAndSelect);
        m_syncing = false;
    }
}

bool DBGrid::storeCellText(int row, int column, const QString &text)
{
    TableDataSet *t = table();
    const int field = m_model->columns().value(column).index;
    if (!t || field < 0 || row != t->recNo())
        return false;
    if (t->currentValue(field).value_or(QString()) == text)
        return true;  // opened and left without a change: a field without value keeps none
    return guarded([&] {
        if (source()->beginEdit())
            t->setFieldValue(field, text);
    });
}

void DBGrid::cellTyped()
{
    // Typing into a cell puts the record into editing at once, as typing into a box does.
    guarded([this] { source()->beginEdit(); });
}

bool DBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!source() || !source()->isActive() || source()->dataSet()->isReadOnly())
        return false;
    return QTableView::edit(index, trigger, event);
}

void DBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab in a cell editor moves as Tab in the grid does, appending past the last cell.
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    const bool previous = hint == QAbstractItemDelegate::EditPreviousItem;
    QTableView::closeEditor(editor, next || previous ? QAbstractItemDelegate::NoHint : hint);
    if (next || previous)
        moveCell(next);
}

void DBGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    // Only the current record's row is ever selected: a click whose move was refused selects nothing.
    const TableDataSet *t = table();
    const QModelIndex clicked = indexAt(rect.center());
    if (t && clicked.isValid() && clicked.row() != t->recNo())
        return;
    QTableView::setSelection(rect, command);
}

void DBGrid::moveCell(bool forward)
{
    TableDataSet *t = table();
    if (!t || !t->isActive())
        return;
    const int columns = m_model->columnCount();
    int row = currentIndex().isValid() ? currentIndex().row() : t->recNo();
    int column = currentIndex().isValid() ? currentIndex().column() : 0;
    auto step = [&](int c) { return forward ? c + 1 : c - 1; };
    column = step(column);
    while (column >= 0 && column < columns && isColumnHidden(column))
        column = step(column);
    if (column >= 0 && column < columns) {
        setCurrentIndex(m_model->index(row, column));
        return;
    }
    // Past the row's edge: on to the next or previous row, appending after the last.
    if (forward) {
        if (row + 1 < m_model->rowCount()) {
            setCurrentIndex(m_model->index(row + 1, 0));
        } else {
            const std::optional<bool> last = isUntouchedNewRecord() ? std::nullopt : isOnLastRow();
            if (!last || !guarded([&] { *last ? t->append() : t->next(); }))
                return;
        }
        column = 0;
        while (column < columns && isColumnHidden(column))
            ++column;
    } else {
        if (row == 0)
            return;
        setCurrentIndex(m_model->index(row - 1, 0));
        column = columns - 1;
        while (column > 0 && isColumnHidden(column))
            --column;
    }
    if (t->recNo() >= 0)
        setCurrentIndex(m_model->index(t->recNo(), column));
}

std::optional<bool> DBGrid::isOnLastRow()
{
    TableDataSet *t = table();
    if (t->recNo() < t->recordCount() - 1)
        return false;
    if (!guarded([&] { t->awaitWholeTable(); }))
        return std::nullopt;
    return t->recNo() == t->recordCount() - 1;
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // Tab stays in the list; Ctrl+Tab and Ctrl+Shift+Tab leave it, as with other controls that take Tab.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (modifiers & Qt::ControlModifier)) {
        QTableView::focusNextPrevChild(key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        return;
    }
    TableDataSet *t = table();
    if (!t || !t->isActive()) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (modifiers == Qt::NoModifier && key == Qt::Key_Insert) {
        guarded([&] { t->insert(); });
    } else if (modifiers == Qt::NoModifier && key == Qt::Key_Up && t->recNo() == 0) {
        // Up from the top row is a move too: an untouched new record is dropped, a change written.
        if (isUntouchedNewRecord())
            t->cancel();
        else
            guarded([&] { t->prior(); });
    } else if (modifiers == Qt::NoModifier && key == Qt::Key_Down && t->recNo() == t->recordCount() - 1) {
        if (isUntouchedNewRecord())
            return;
        if (const std::optional<bool> last = isOnLastRow())
            guarded([&] { *last ? t->append() : t->next(); });
    } else if (key == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        moveCell(true);
    } else if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        moveCell(false);
    } else if (modifiers == Qt::ControlModifier && key == Qt::Key_Home) {
        guarded([&] { t->first(); });
    } else if (modifiers == Qt::ControlModifier && key == Qt::Key_End) {
        guarded([&] { t->last(); });
    } else if (modifiers == Qt::ControlModifier && key == Qt::Key_Delete) {
        if (!t->isEmpty() && mayDelete(*t))
            guarded([&] { t->deleteRecord(); });
    } else if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
        guarded([&] { t->cancel(); });
    } else if (t->isEmpty() && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        // Typing into an empty list starts a new record.
        if (guarded([&] { source()->beginEdit(); }) && t->recNo() >= 0) {
            syncCurrentCell();
            edit(currentIndex(), AnyKeyPressed, event);
        }
    } else {
        QTableView::keyPressEvent(event);
    }
}

void DBGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    if (!FormSetup::leavesControl(*event))
        return;
    // Decided once the focus has settled: the grid's own cell editor does not count as leaving.
    QTimer::singleShot(0, this, [this] { dropUntouchedNewRecord(); });
}

void DBGrid::dropUntouchedNewRecord()
{
    TableDataSet *t = table();
    QWidget *focused = QApplication::focusWidget();
    if (!t || hasFocus() || (focused && isAncestorOf(focused)))
        return;
    if (isUntouchedNewRecord())
        t->cancel();
}
