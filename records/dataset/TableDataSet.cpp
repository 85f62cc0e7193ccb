#include "records/dataset/TableDataSet.h"

#include "records/engines/Connection.h"
#include "records/engines/TableStorage.h"
#include "records/UserFacingError.h"

#include <algorithm>
#include <limits>

TableDataSet::TableDataSet(QString name) : m_name(std::move(name)) {}

TableDataSet::~TableDataSet() = default;

void TableDataSet::addObserver(DataSetObserver *observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TableDataSet::removeObserver(DataSetObserver *observer)
{
    std::erase(m_observers, observer);
}

void TableDataSet::fail(const char *what) const
{
    throw DataSetError(m_name + QStringLiteral(": ") + QString::fromUtf8(what));
}

void TableDataSet::checkActive() const
{
    if (!isActive())
        fail("Cannot perform this operation on a closed dataset");
}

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
    if (isActive())
        return;
    if (!m_connection || !m_connection->isOpen())
        fail("Cannot open the table: the connection is closed");
    std::unique_ptr<TableStorage> storage = m_connection->tableStorage(m_table);
    StoredTable table = storage->readAll();
    m_readOnlyAccount = storage->readOnlyAccount();

    m_fields = std::move(table.columns);
    m_keyField = table.keyColumn;
    m_rows = std::move(table.rows);
    m_storage = std::move(storage);
    m_view.resize(m_rows.size());
    for (std::uint32_t i = 0; i < m_view.size(); ++i)
        m_view[i] = i;
    m_order.forgetAll();
    if (m_order.isSet())
        m_order.sort(m_view, m_rows);
    m_current = m_view.empty() ? -1 : 0;
    m_filter.clear();
    m_state = DataSetState::Browse;
    notify([](DataSetObserver &o) { o.activeChanged(); });
    notify([](DataSetObserver &o) { o.viewReset(); });
    notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::close()
{
    if (!isActive())
        return;
    m_storage.reset();
    m_readOnlyAccount.reset();
    m_rows.clear();
    m_view.clear();
    m_buffer.clear();
    m_assigned.clear();
    m_conflictFields.clear();
    m_storedMeanwhile.reset();
    m_recreatedKey.reset();
    m_destroyed.reset();
    m_currentGone = false;
    m_modified = false;
    m_current = -1;
    m_state = DataSetState::Inactive;
    notify([](DataSetObserver &o) { o.activeChanged(); });
    notify([](DataSetObserver &o) { o.viewReset(); });
    notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

std::optional<QString> TableDataSet::storedValue(std::uint32_t row, int field) const
{
    return m_rows[row].value(field);
}

std::optional<QString> TableDataSet::value(int viewRow, int field) const
{
    if (viewRow < 0 || viewRow >= recordCount() || field < 0 || field >= fieldCount())
        return std::nullopt;
    if (viewRow == m_current && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        return m_buffer[field];
    return storedValue(m_view[viewRow], field);
}

std::optional<QString> TableDataSet::tableValue(int place, int field) const
{
    if (place < 0 || place >= tableRecordCount() || m_rows[place].isEmpty() || field < 0 || field >= fieldCount())
        return std::nullopt;
    return storedValue(std::uint32_t(place), field);
}

std::optional<QString> TableDataSet::currentValue(int field) const
{
    return value(m_current, field);
}

QString TableDataSet::fieldAsText(const QString &fieldName) const
{
    if (!isActive())
        throw DataSetError(m_name + QStringLiteral(": Field '%1' not found").arg(fieldName));
    return currentValue(requireField(fieldName)).value_or(QString());
}

void TableDataSet::setState(DataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    notify([](DataSetObserver &o) { o.stateChanged(); });
}

void TableDataSet::moveCurrent(int viewRow, DataSetObserver::Scroll scroll)
{
    if (m_currentGone && viewRow != m_current) {
        const int gone = m_current;
        dropDeletedCurrent();
        if (viewRow > gone)
            --viewRow;
    }
    m_current = viewRow;
    notify([scroll](DataSetObserver &o) { o.currentRecordChanged(scroll); });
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
    if (m_current > 0)
        moveCurrent(m_current - 1);
}

void TableDataSet::next()
{
    checkActive();
    writePendingChanges();
    if (m_current >= 0 && m_current + 1 < recordCount())
        moveCurrent(m_current + 1);
}

void TableDataSet::last()
{
    checkActive();
    writePendingChanges();
    if (!isEmpty())
        moveCurrent(recordCount() - 1);
}

void TableDataSet::moveTo(int viewRow)
{
    checkActive();
    if (viewRow == m_current || viewRow < 0 || viewRow >= recordCount())
        return;
    const std::uint32_t target = m_view[viewRow];
    writePendingChanges();
    // Abandoning a new record above the target moves the target up by one.
    if (viewRow >= recordCount() || m_view[viewRow] != target)
        --viewRow;
    moveCurrent(viewRow);
}

qint64 TableDataSet::keyOf(const PackedRow &row) const
{
    // Read for every row at each change elsewhere: the digits directly, Qt's general conversion
    // only for anything else.
    const QByteArrayView text = row.utf8(m_keyField);
    qint64 key = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || key > (std::numeric_limits<qint64>::max() - 9) / 10)
            return text.toLongLong();
        key = key * 10 + (c - '0');
    }
    return key;
}

PackedRow TableDataSet::replaceRow(std::uint32_t row, PackedRow values)
{
    m_order.forget(row);
    return std::exchange(m_rows[row], std::move(values));
}

std::size_t TableDataSet::memoryUsed() const
{
    std::size_t bytes = m_rows.capacity() * sizeof(PackedRow) + m_view.capacity() * sizeof(std::uint32_t);
    for (const PackedRow &row : m_rows)
        bytes += row.blockSize(fieldCount());
    return bytes;
}
