/*
 * Opens a table, reads its values and moves through its records, joining the storage, the stored
 * rows, the view and the values being edited. Opening reads the rows through the connection's
 * storage, puts them in m_rows and lets the view build its places over them. Two kinds of number
 * are in use: a view row, which filter and order change, and a table place, which they do not.
 * Moves write pending changes first and then go through moveCurrent, which also takes out of the
 * view a record that was shown only because it was current.
 */
#include "records/dataset/TableDataSet.h"

#include "records/engines/Connection.h"
#include "records/engines/TableStorage.h"
#include "records/UserFacingError.h"

#include <algorithm>

TableDataSet::TableDataSet(QString name) : m_name(std::move(name)) {}

TableDataSet::~TableDataSet() = default;

// Does not return: it throws, with the table's name before the text, which is read as UTF-8.
void TableDataSet::fail(const char *what) const
{
    throw DataSetError(m_name + QStringLiteral(": ") + QString::fromUtf8(what));
}

void TableDataSet::checkActive() const
{
    if (!isActive())
        fail("Cannot perform this operation on a closed dataset");
}

// The account is learnt from the storage at opening; when none is held, writing goes on.
void TableDataSet::checkWritable() const
{
    if (m_readOnlyAccount)
        throw DatabaseError(QStringLiteral("Учётная запись «%1» может только читать эту базу данных: добавлять, "
                                           "изменять и удалять записи ей не разрешено. Если вам нужно вносить "
                                           "изменения, обратитесь к администратору базы данных.")
                                .arg(*m_readOnlyAccount));
}

int TableDataSet::fieldIndex(const QString &name) const
{
    // An exact match goes first, so that of two columns "Id" and "ID" each is found by its own
    // name; only then is case ignored.
    for (int i = 0; i < fieldCount(); ++i)
        if (m_fields[i].name == name)
            return i;
    for (int i = 0; i < fieldCount(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TableDataSet::requireField(const QString &fieldName) const
{
    const int field = fieldIndex(fieldName);
    if (field < 0)
        throw DataSetError(m_name + QStringLiteral(": Field '%1' not found").arg(fieldName));
    return field;
}

void TableDataSet::open()
{
    openReading([this](TableStorage &storage) {
        return m_rowCondition ? storage.readStarting(*m_rowCondition) : storage.readAll();
    });
}

void TableDataSet::openFirstRows(int rows)
{
    openReading([rows](TableStorage &storage) { return storage.readFirst(rows); });
    // Set after openReading, which resets it. Asked for 100 rows and given 60, the table is read
    // whole and no key is kept; given 100, the last row's key marks how far reading got. With
    // `rows` above 0 there is a last row to take it from.
    if (m_keyField >= 0 && tableRecordCount() >= rows && rows > 0)
        m_readUpTo = m_rows.keyAt(m_rows.size() - 1);
}

void TableDataSet::openReading(const std::function<StoredTable(TableStorage &)> &read)
{
    if (isActive())
        return;
    if (!m_connection || !m_connection->isOpen())
        fail("Cannot open the table: the connection is closed");
    std::unique_ptr<TableStorage> storage = m_connection->tableStorage(m_table);
    // Read before any member changes, so that a failure here leaves the data set closed as it was.
    StoredTable table = read(*storage);
    m_readOnlyAccount = storage->readOnlyAccount();

    m_fields = std::move(table.columns);
    m_keyField = table.keyColumn;
    m_readPosition = table.position;
    m_readUpTo.reset();
    m_rows.reset(std::move(table.rows), m_keyField);
    m_storage = std::move(storage);
    m_view.clear();
    // A filter from an earlier opening would otherwise hide rows in the rebuild below.
    m_view.setFilter({}, std::nullopt);
    m_state = DataSetState::Browse;
    // Observers learn of the new columns while the view is still empty; the rebuild then tells
    // them of the rows, and only after that of the current record.
    m_observers.tell([](DataSetObserver &o) { o.activeChanged(); });
    m_view.rebuild();
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

// Everything is emptied before the first observer is told, so that none finds rows of a closed
// table. Values being edited are not written here.
void TableDataSet::close()
{
    if (!isActive())
        return;
    m_storage.reset();
    m_readOnlyAccount.reset();
    m_readPosition.reset();
    m_readUpTo.reset();
    m_rows.clear();
    m_view.clear();
    m_edit.clear();
    m_destroyed.reset();
    m_currentGone = m_currentOutsideFilter = false;
    m_state = DataSetState::Inactive;
    m_observers.tell([](DataSetObserver &o) { o.activeChanged(); });
    m_observers.tell([](DataSetObserver &o) { o.viewReset(); });
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

std::optional<QString> TableDataSet::value(int viewRow, int field) const
{
    if (viewRow < 0 || viewRow >= recordCount() || field < 0 || field >= fieldCount())
        return std::nullopt;
    const std::uint32_t row = m_view.at(viewRow);
    // A new record has no stored row to index, and a record being edited shows its edited values,
    // so both are answered from m_edit.
    if (row == pendingRow || (viewRow == recNo() && isEditing()))
        return m_edit.value(field);
    return m_rows[row].value(field);
}

std::optional<QString> TableDataSet::tableValue(int place, int field) const
{
    // The place is checked before it is used as an index. The values are the stored ones, without
    // any edits in progress.
    if (place < 0 || place >= tableRecordCount() || m_rows[std::uint32_t(place)].isEmpty() || field < 0 || field >= fieldCount())
        return std::nullopt;
    return m_rows[std::uint32_t(place)].value(field);
}

std::optional<QString> TableDataSet::currentValue(int field) const
{
    return value(recNo(), field);
}

QString TableDataSet::fieldAsText(const QString &fieldName) const
{
    // The columns stay known after close(), so a closed data set has to be refused by its state.
    if (!isActive())
        throw DataSetError(m_name + QStringLiteral(": Field '%1' not found").arg(fieldName));
    return currentValue(requireField(fieldName)).value_or(QString());
}

// Opening and closing set m_state directly instead and tell activeChanged.
void TableDataSet::setState(DataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    m_observers.tell([](DataSetObserver &o) { o.stateChanged(); });
}

void TableDataSet::moveCurrent(int viewRow, DataSetObserver::Scroll scroll)
{
    // A record that is gone or no longer passes the filter stays in view while it is current and
    // leaves when another is chosen. Leaving place 3 for place 5, the target is at 4 once 3 is
    // out.
    if ((m_currentGone || m_currentOutsideFilter) && viewRow != recNo()) {
        const int left = recNo();
        if (m_currentGone)
            dropCurrent();
        else
            m_view.remove({left});
        m_currentOutsideFilter = false;
        if (viewRow > left)
            --viewRow;
    }
    m_view.setCurrent(viewRow);
    m_observers.tell([scroll](DataSetObserver &o) { o.currentRecordChanged(scroll); });
}

void TableDataSet::first()
{
    checkActive();
    writePendingChanges();
    if (!isEmpty())
        moveCurrent(0);
}

void TableDataSet::prior()
{
    checkActive();
    writePendingChanges();
    if (recNo() > 0)
        moveCurrent(recNo() - 1);
}

void TableDataSet::next()
{
    checkActive();
    writePendingChanges();
    // The place is read after writing, which can change the view. Without the first check, a place
    // of -1 would lead to the first record.
    if (recNo() >= 0 && recNo() + 1 < recordCount())
        moveCurrent(recNo() + 1);
}

void TableDataSet::last()
{
    checkActive();
    awaitWholeTable();
    writePendingChanges();
    if (!isEmpty())
        moveCurrent(recordCount() - 1);
}

void TableDataSet::moveTo(int viewRow)
{
    checkActive();
    // Choosing the record already current returns before anything is written, so an edit in
    // progress goes on.
    if (viewRow == recNo() || viewRow < 0 || viewRow >= recordCount())
        return;
    // Kept as a row number to recognise the target by after writing. The size is checked first
    // below, as a target in the last place may now be one past the end.
    const std::uint32_t target = m_view.at(viewRow);
    writePendingChanges();
    // Abandoning a new record above the target moves the target up by one.
    if (viewRow >= recordCount() || m_view.at(viewRow) != target)
        --viewRow;
    moveCurrent(viewRow);
}

PackedRow TableDataSet::replaceRow(std::uint32_t row, PackedRow values)
{
    // What the order holds for this row comes from its old values, so it is forgotten together
    // with them.
    m_view.order().forget(row);
    return m_rows.replace(row, std::move(values));
}

std::size_t TableDataSet::memoryUsed() const
{
    return m_rows.memoryUsed(fieldCount()) + m_view.memoryUsed();
}
