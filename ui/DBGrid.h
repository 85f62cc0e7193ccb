#pragma once

#include "ui/DataBindings.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>

class TableDataSet;

// The rows of the data source's view as a table model. Only the rows on screen are ever asked
// for, so a register of any size scrolls smoothly.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        QString field;
        QString title;
        int width = 64;
        bool visible = true;
        int index = -1;  // in the data set, once it is open
    };

    explicit DataSetModel(QObject *parent = nullptr);
    void setColumns(QList<Column> columns);
    const QList<Column> &columns() const { return m_columns; }
    void setDataSet(TableDataSet *table);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void reset();
    void currentMoved(int previousRow);
    void currentStateChanged();  // the record indicator only: an open cell editor keeps its text
    void fieldChanged(int field);
    int column(int field) const;

private:
    void resolveColumns();
    bool isActive() const;
    int shownCurrentRow() const;  // -1: no current record among the model's rows

    TableDataSet *m_table = nullptr;
    QList<Column> m_columns;
};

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

    DataSetModel *dataSetModel() const { return m_model; }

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
    void layoutChanged() override;
    void recordChanged() override;
    void fieldChanged(int field) override;
    void stateChanged() override;
    void updateRecord() override;
    bool holdsTypedText() const override { return state() == EditingState; }  // an open cell editor
    void scrollToCurrent(DataSetObserver::Scroll scroll) override;

    TableDataSet *table() const;
    void applyColumnLayout();
    void syncCurrentCell(int preferredColumn = -1);
    void moveCell(bool forward);
    // A new record nothing has been typed into, here or in any other bound control.
    bool isUntouchedNewRecord() const;
    void dropUntouchedNewRecord();
    bool storeCellText(int row, int column, const QString &text);
    void cellTyped();

    QStringList m_descriptions;
    DataSetModel *m_model;
    int m_shownRow = -1;
    bool m_syncing = false;
};
