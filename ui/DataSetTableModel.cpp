/*
 * Serves a data set's records to Qt views: cell text is read from the data set when a view asks,
 * while the row count and the last shown current row are kept here. The count changes only between
 * Qt's begin and end calls, so a view does not meet a count it was not told of. Each insertion or
 * removal therefore needs a pair of calls with the same numbers, one before the change and one
 * after. Moves of the current record and edits change no rows and only make views repaint.
 */
#include "ui/DataSetTableModel.h"

#include "records/dataset/TableDataSet.h"

#include <QFont>

#include <utility>

DataSetTableModel::DataSetTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void DataSetTableModel::setColumns(QList<Column> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    readView();
    endResetModel();
}

void DataSetTableModel::setDataSet(TableDataSet *table)
{
    beginResetModel();
    m_table = table;
    readView();
    endResetModel();
}

void DataSetTableModel::readView()
{
    // While the table is closed every index becomes -1, which leaves data() empty and makes
    // flags() withhold editing.
    for (Column &column : m_columns)
        column.index = isActive() ? m_table->fieldIndex(column.field) : -1;
    m_rowCount = isActive() ? m_table->recordCount() : 0;
    // Must follow the row count, because shownCurrentRow() checks the data set's position against
    // it.
    m_shownCurrent = shownCurrentRow();
}

bool DataSetTableModel::isActive() const
{
    return m_table && m_table->isActive();
}

int DataSetTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int DataSetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

int DataSetTableModel::column(int field) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].index == field)
            return c;
    return -1;
}

QVariant DataSetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isActive())
        return {};
    if (role == Qt::FontRole || role == Qt::ToolTipRole) {
        // A current record another program deleted (or destroyed) stays in the list, struck out, until the user moves.
        if (!m_table->isDeletedElsewhere(index.row()))
            return {};
        if (role == Qt::ToolTipRole)
            return m_table->destroyedElsewhere(index.row()).value_or(QStringLiteral("Запись удалена другим пользователем"));
        QFont struck;
        struck.setStrikeOut(true);
        return struck;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const int field = m_columns[index.column()].index;
    if (field < 0)
        return {};
    return m_table->value(index.row(), field).value_or(QString());
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_columns.size() ? QVariant(m_columns[section].title) : QVariant();
    if (!isActive() || section != m_table->recNo())
        return QString();
    switch (m_table->state()) {
    case DataSetState::Edit:
        return QStringLiteral("I");
    case DataSetState::Insert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("►");
    }
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_columns[index.column()].index >= 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

void DataSetTableModel::reset()
{
    beginResetModel();
    readView();
    endResetModel();
}

void DataSetTableModel::rowsAboutToBeInserted(int first, int count)
{
    // Qt wants the last row, inclusive: 3 rows from row 5 are announced as 5 to 7.
    beginInsertRows({}, first, first + count - 1);
}

void DataSetTableModel::rowsInserted(int first, int count)
{
    m_rowCount += count;
    // The mark moves down when rows join at or above it: with 2 rows put in at 4, a mark on 4 goes
    // to 6 and one on 3 stays.
    if (m_shownCurrent >= first)
        m_shownCurrent += count;
    endInsertRows();
}

void DataSetTableModel::rowsAboutToBeRemoved(int first, int count)
{
    beginRemoveRows({}, first, first + count - 1);
}

void DataSetTableModel::rowsRemoved(int first, int count)
{
    m_rowCount -= count;
    // With rows 3 to 5 removed, a mark on 7 moves to 4, a mark on 4 becomes -1, and a mark on 2
    // stays.
    if (m_shownCurrent >= first + count)
        m_shownCurrent -= count;
    else if (m_shownCurrent >= first)
        m_shownCurrent = -1;
    endRemoveRows();
}

void DataSetTableModel::rowChanged(int row)
{
    if (row >= 0 && row < m_rowCount)
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int DataSetTableModel::shownCurrentRow() const
{
    const int row = isActive() ? m_table->recNo() : -1;
    // The data set may already stand on a row the views have not been told of; such a row counts
    // as none until it is announced.
    return row < m_rowCount ? row : -1;
}

void DataSetTableModel::currentRecordChanged()
{
    // The row left is repainted even if the record did not move, so a call also refreshes the
    // current row; the check below avoids doing it twice.
    const int left = std::exchange(m_shownCurrent, shownCurrentRow());
    repaintWithIndicator(left);
    if (m_shownCurrent != left)
        repaintWithIndicator(m_shownCurrent);
}

void DataSetTableModel::repaintWithIndicator(int row)
{
    if (row < 0 || row >= m_rowCount)
        return;
    rowChanged(row);
    Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

void DataSetTableModel::currentStateChanged()
{
    const int row = shownCurrentRow();
    if (row >= 0)
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

void DataSetTableModel::fieldChanged(int field)
{
    const int c = column(field);
    const int row = shownCurrentRow();
    if (c >= 0 && row >= 0)
        Q_EMIT dataChanged(index(row, c), index(row, c));
}
