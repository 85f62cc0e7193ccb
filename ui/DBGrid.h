#pragma once

#include "ui/DataBindings.h"

#include <QStringList>
#include <QTableView>

#include <optional>

class DataSetTableModel;

class TableDataSet;

// A grid over the view with a record indicator, in-place editing and the list's own keys.
// Column descriptions come from the window description: "Field|Title|Width" or "Field|Title|hidden".
class DBGrid : public QTableView, public NotifiedBoundControl {
    Q_OBJECT
    Q_PROPERTY(QString dataSource READ dataSourceName WRITE setDataSource)
    Q_PROPERTY(QStringList columns READ columnDescriptions WRITE setColumns)

public:
    explicit DBGrid(QWidget *parent = nullptr);

    QStringList columnDescriptions() const { return m_descriptions; }
    void setColumns(const QStringList &descriptions);

    DataSetTableModel *tableModel() const { return m_model; }

public Q_SLOTS:
    // What a click on the current cell's heading does, for the keyboard: the list in the order of
    // that column, or, when it is already so, the other way.
    void orderByCurrentColumn();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    void updateGeometries() override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab moves between cells, never out

private:
    void attached() override;
    friend class DBGridDelegate;

    void activeChanged() override;
    void viewReset() override;
    void rowsAboutToBeInserted(int first, int count) override;
    void rowsInserted(int first, int count) override;
    void rowsAboutToBeRemoved(int first, int count) override;
    void rowsRemoved(int first, int count) override;
    void keepRowsOnScreen(int rowsAbove);  // scrolls by the rows that came (or, negative, went) above the screen
    void rowChanged(int viewRow) override;
    void currentRecordChanged(DataSetObserver::Scroll scroll) override;
    void fieldChanged(int field) override;
    void stateChanged() override;
    void updateRecord() override;
    bool holdsTypedText() const override { return state() == EditingState; }  // an open cell editor

    TableDataSet *table() const;
    // A click on a column's heading orders the list by its field, a second click the other way.
    void orderByColumn(int column);
    void showOrder();  // the heading's indicator says the data set's order
    void applyColumnLayout();
    void syncCurrentCell(int preferredColumn = -1);
    void moveCell(bool forward);
    // A new record nothing has been typed into, here or in any other bound control.
    bool isUntouchedNewRecord() const;
    // Whether the current row is the list's last. On the last row read so far the rest of the list
    // is read first, so that Down and Tab go on to the next student rather than into a new record;
    // none when the clerk stopped that read.
    std::optional<bool> isOnLastRow();
    void dropUntouchedNewRecord();
    bool storeCellText(int row, int column, const QString &text);
    void cellTyped();

    QStringList m_descriptions;
    DataSetTableModel *m_model;
    bool m_syncing = false;  // the grid itself moves its current cell: not a move of the user
    int m_topBeforeRowsMove = -1;  // the top row on screen when rows began to join or leave
};
