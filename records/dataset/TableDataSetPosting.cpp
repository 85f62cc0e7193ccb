// The states and posting: insert, edit, field values, writing, cancelling and deleting a record.
#include "records/dataset/TableDataSet.h"

#include "records/engines/TableStorage.h"
#include "records/UserFacingError.h"

#include <algorithm>

namespace {

QString cutToSize(const QString &text, int size)
{
    if (size <= 0 || text.size() <= size)
        return text;
    // Never split a surrogate pair.
    int cut = size;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

}  // namespace

void TableDataSet::startInsert(int viewRow)
{
    checkActive();
    checkWritable();
    writePendingChanges();
    if (m_currentGone)
        dropDeletedCurrent();
    if (viewRow < 0 || viewRow > recordCount())
        viewRow = recordCount();
    m_insertedFrom = m_current;
    m_view.insert(m_view.begin() + viewRow, pendingRow);
    m_buffer.assign(std::size_t(fieldCount()), std::nullopt);
    m_assigned.assign(std::size_t(fieldCount()), false);
    m_modified = false;
    m_current = viewRow;
    m_state = DataSetState::Insert;  // before anyone is told, so that they read the new record
    notify([viewRow](DataSetObserver &o) { o.rowsInserted(viewRow, 1); });
    notify([](DataSetObserver &o) { o.stateChanged(); });
    notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::insert()
{
    startInsert(std::max(m_current, 0));
}

void TableDataSet::append()
{
    startInsert(recordCount());
}

void TableDataSet::edit()
{
    checkActive();
    checkWritable();
    if (m_state != DataSetState::Browse)
        return;
    if (m_current < 0)
        fail("Cannot perform this operation on an empty dataset");
    m_buffer.clear();
    for (int field = 0; field < fieldCount(); ++field)
        m_buffer.push_back(storedValue(m_view[m_current], field));
    m_assigned.assign(std::size_t(fieldCount()), false);
    m_modified = false;
    setState(DataSetState::Edit);
}

void TableDataSet::setFieldValue(int field, const QString &text)
{
    checkActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        fail("Dataset not in edit or insert mode");
    if (field < 0 || field >= fieldCount())
        fail("Field index out of range");
    m_buffer[field] = cutToSize(text, declaredSize(field));
    m_assigned[field] = true;
    m_modified = true;
    notify([field](DataSetObserver &o) { o.fieldChanged(field); });
}

void TableDataSet::setFieldValue(const QString &fieldName, const QString &text)
{
    checkActive();
    setFieldValue(requireField(fieldName), text);
}

void TableDataSet::insertRow()
{
    if (m_keyField < 0)
        fail("The table has no key field, so a new record cannot be written");
    // A deleted record written again may have been destroyed since its delete was told.
    if (m_recreatedKey)
        if (const std::optional<QString> destroyed = destruction(*m_recreatedKey))
            dropDestroyed(*destroyed);
    std::vector<ColumnValue> values;
    for (int field = 0; field < fieldCount(); ++field)
        if (m_assigned[field] && field != m_keyField)
            values.push_back({field, m_buffer[field]});
    ++m_ownWrites;
    m_rows.push_back(m_storage->insert(values));
    m_view[m_current] = std::uint32_t(m_rows.size() - 1);
}

void TableDataSet::updateRow()
{
    const std::uint32_t row = m_view[m_current];
    std::vector<ColumnValue> changes;
    for (int field = 0; field < fieldCount(); ++field)
        if (m_assigned[field] && m_buffer[field] != storedValue(row, field))
            changes.push_back({field, m_buffer[field]});
    if (changes.empty())
        return;
    if (m_keyField < 0)
        fail("The table has no key field, so a changed record cannot be written");

    const qint64 key = keyOf(m_rows[row]);
    ++m_ownWrites;
    if (std::optional<PackedRow> stored = m_storage->update(key, m_rows[row], changes)) {
        // Keep what the database holds, so that the next write matches the stored values.
        replaceRow(row, *std::move(stored));
        return;
    }
    if (takeOtherWrite(row, key)) {
        // The other program changed only fields the user left, or gave them the user's values:
        // nothing of theirs is written over, so write again.
        updateRow();
    }
}

void TableDataSet::writeRecord()
{
    if (m_state == DataSetState::Insert)
        insertRow();
    else
        updateRow();
    backToBrowse(RowChange::Changed, m_current);
    if (m_order.isSet())
        moveIntoOrder(m_current);
}

void TableDataSet::backToBrowse(RowChange change, int row)
{
    m_conflictFields.clear();
    m_storedMeanwhile.reset();
    m_recreatedKey.reset();
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    const bool stateChanges = m_state != DataSetState::Browse;
    m_state = DataSetState::Browse;  // before anyone is told, so that nobody reads a dropped buffer
    if (change == RowChange::Changed)
        notify([row](DataSetObserver &o) { o.rowChanged(row); });
    else if (change == RowChange::Removed)
        notify([row](DataSetObserver &o) { o.rowsRemoved(row, 1); });
    if (stateChanges)
        notify([](DataSetObserver &o) { o.stateChanged(); });
    notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::post()
{
    checkActive();
    notify([](DataSetObserver &o) { o.updateRecord(); });
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        writeRecord();
}

void TableDataSet::cancel()
{
    const bool inserting = m_state == DataSetState::Insert;
    if (!inserting && m_state != DataSetState::Edit)
        return;
    if (!inserting) {
        if (m_storedMeanwhile) {
            replaceRow(m_view[m_current], *std::move(m_storedMeanwhile));
            backToBrowse(RowChange::Changed, m_current);
        } else {
            backToBrowse();
        }
        return;
    }
    const int dropped = m_current;
    m_view.erase(m_view.begin() + dropped);
    m_current = m_insertedFrom < recordCount() ? m_insertedFrom : recordCount() - 1;
    backToBrowse(RowChange::Removed, dropped);
}

void TableDataSet::writePendingChanges()
{
    writePending(false);
}

void TableDataSet::save()
{
    writePending(true);
}

void TableDataSet::writePending(bool explicitSave)
{
    if (!isActive())
        return;
    notify([](DataSetObserver &o) { o.updateRecord(); });
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    if (!m_modified) {
        cancel();
        return;
    }
    if (isInConflict() && !explicitSave) {
        switch (askAboutConflict()) {
        case ConflictChoice::WriteMineOver:
            break;
        case ConflictChoice::DropMine:
            cancel();
            return;
        case ConflictChoice::BackToRecord:
            throw ActionWithdrawn();
        }
    }
    writeRecord();
}

void TableDataSet::deleteRecord()
{
    checkActive();
    checkWritable();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (isEmpty() || m_current < 0)
        fail("Cannot perform this operation on an empty dataset");
    if (m_keyField < 0)
        fail("The table has no key field, so a record cannot be deleted");
    const std::uint32_t row = m_view[m_current];
    ++m_ownWrites;
    if (!m_storage->remove(keyOf(m_rows[row]), m_rows[row])) {
        if (std::optional<PackedRow> stored = m_storage->readRow(keyOf(m_rows[row]))) {
            replaceRow(row, *std::move(stored));
            backToBrowse(RowChange::Changed, m_current);
            throw DatabaseError(QStringLiteral(
                "Запись изменена другим пользователем после того, как программа её прочитала, и не удалена. "
                "На экране теперь её сохранённые значения; удалите её ещё раз, если она не нужна."));
        }
        // A row another program deleted first is gone all the same, which is what was asked.
    }
    backToBrowse(RowChange::Removed, dropCurrent());
}
