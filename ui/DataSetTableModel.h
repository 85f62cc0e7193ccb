#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

class TableDataSet;

// The rows of a table data set's view as a table model. Only the rows on screen are ever asked
// for, so a register of any size scrolls smoothly. The data set's news reaches it through the grid
// that links it, and goes on to the views as rows inserted, removed or changed, so that a view
// keeps its current cell and its scroll position.
class DataSetTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        QString field;
        QString title;
        int width = 64;
        bool visible = true;
        int index = -1;  // in the data set, once it is open
    };

    explicit DataSetTableModel(QObject *parent = nullptr);
    void setColumns(QList<Column> columns);
    const QList<Column> &columns() const { return m_columns; }
    void setDataSet(TableDataSet *table);
    int column(int field) const;  // -1 when no column shows the field

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // What the data set told, passed on to the views: rows that join or leave before and after.
    void reset();  // the table opened or closed, or its view was built anew
    void rowsAboutToBeInserted(int first, int count);
    void rowsInserted(int first, int count);
    void rowsAboutToBeRemoved(int first, int count);
    void rowsRemoved(int first, int count);
    void rowChanged(int row);
    void currentRecordChanged();  // repaints the row left and the row now current
    void currentStateChanged();   // the record indicator only: an open cell editor keeps its text
    void fieldChanged(int field);

private:
    void readView();  // the columns' fields, the rows, the current record: inside a reset
    void repaintWithIndicator(int row);
    bool isActive() const;
    int shownCurrentRow() const;  // -1: no current record among the model's rows

    TableDataSet *m_table = nullptr;
    QList<Column> m_columns;
    // The row count the views know until a change is announced, and where they last saw the
    // current record.
    int m_rowCount = 0;
    int m_shownCurrent = -1;
};
