// The states and posting: insert, edit, field values, writing, cancelling and deleting a record.
#include "records/dataset/TableDataSet.h"

#include "records/engines/TableStorage.h"
#include "records/UserFacingError.h"

#include <algorithm>

namespace {

// Moves the data set between browsing, editing and inserting, with the pending values in m_edit
// and the row they belong to in m_view. edit or startInsert opens the buffer, setFieldValue fills
// it, and writeRecord sends it through insertRow or updateRow, as m_state tells. writePending runs
// ahead of another action, such as startInsert, and a throw from it stops that action before its
// own changes begin. When the storage throws during a write, the buffer and the state stay,
// because writeRecord clears them last.
QString cutToSize(const QString &text, int size)
{
    // The size is compared with UTF-16 units, so a character outside the basic plane counts as
    // two.
    if (size <= 0 || text.size() <= size)
        return text;
    // Never split a surrogate pair.
    int cut = size;
    // With size 5 and a pair at indexes 4 and 5, unit 4 is a high surrogate, so four units are
    // kept.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

}  // namespace

void TableDataSet::startInsert(int viewRow)
{
    checkActive();
    checkWritable();
    // May throw, so it comes before the view or the buffer is touched. It may also shorten the
    // view by abandoning an unmodified new record.
    writePendingChanges();
    if (m_currentGone)
        dropCurrent();
    // The caller counted before the pending record was settled. append with five rows, one of them
    // an unmodified new record, passes 5; four are left, so the new row goes in at 4.
    if (viewRow < 0 || viewRow > recordCount())
        viewRow = recordCount();
    m_edit.startInsert(fieldCount());  // before the row joins: the view shows a new record's buffer
    m_view.insert(viewRow, pendingRow);
    // Noted before setCurrent moves to the new row, so that cancel can go back.
    m_view.setInsertedFrom(recNo());
    m_view.setCurrent(viewRow);
    setState(DataSetState::Insert);
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::insert()
{
    // An empty view has recNo() -1, which becomes row 0.
    startInsert(std::max(recNo(), 0));
}

void TableDataSet::append()
{
    startInsert(recordCount());
}

void TableDataSet::edit()
{
    checkActive();
    checkWritable();
    // A record already being edited or inserted keeps its buffer; starting again would lose the
    // values typed so far.
    if (m_state != DataSetState::Browse)
        return;
    if (recNo() < 0)
        fail("Cannot perform this operation on an empty dataset");
    m_edit.startEdit(m_rows[m_view.currentRow()], fieldCount());
    setState(DataSetState::Edit);
}

void TableDataSet::setFieldValue(int field, const QString &text)
{
    checkActive();
    if (!isEditing())
        fail("Dataset not in edit or insert mode");
    if (field < 0 || field >= fieldCount())
        fail("Field index out of range");
    m_edit.set(field, cutToSize(text, declaredSize(field)));
    m_observers.tell([field](DataSetObserver &o) { o.fieldChanged(field); });
}

void TableDataSet::setFieldValue(const QString &fieldName, const QString &text)
{
    checkActive();
    setFieldValue(requireField(fieldName), text);
}

// If the storage throws, the view still has its pending row and the buffer its values, so the user
// can try again.
void TableDataSet::insertRow()
{
    if (m_keyField < 0)
        fail("The table has no key field, so a new record cannot be written");
    // A deleted record written again may have been destroyed since its delete was told.
    if (const std::optional<qint64> recreated = m_edit.recreatedKey())
        if (const std::optional<QString> destroyed = destruction(*recreated))
            dropDestroyed(*destroyed);
    const std::vector<ColumnValue> values = m_edit.newValues(m_keyField);
    // Counted before the write is sent, so a write that fails counts as well; a table read begun
    // earlier is then known to be possibly out of date.
    ++m_ownWrites;
    m_view.replaceAt(recNo(), m_rows.add(m_storage->insert(values)));
}

void TableDataSet::updateRow()
{
    const std::uint32_t row = m_view.currentRow();
    // Worked out against the row now held, which after takeOtherWrite is the one just read. When
    // nothing differs, the database is not touched and the record simply goes back to browsing.
    const std::vector<ColumnValue> changes = m_edit.changesFrom(m_rows[row]);
    if (changes.empty())
        return;
    if (m_keyField < 0)
        fail("The table has no key field, so a changed record cannot be written");

    const qint64 key = m_rows.keyAt(row);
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
    // A record that becomeNewRecord turned into a new one has the Insert state, so the next save
    // comes through insertRow.
    if (m_state == DataSetState::Insert)
        insertRow();
    else
        updateRow();
    backToBrowse(recNo());
    if (m_view.moveIntoOrder(recNo()))
        m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::backToBrowse(int changedRow)
{
    // Cleared before anyone is told, so that observers reading the row find the stored values and
    // not the dropped ones.
    m_edit.clear();
    setState(DataSetState::Browse);
    if (changedRow >= 0)
        m_observers.tell([changedRow](DataSetObserver &o) { o.rowChanged(changedRow); });
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::post()
{
    checkActive();
    // Controls hand over their text first, so the state is looked at only afterwards.
    m_observers.tell([](DataSetObserver &o) { o.updateRecord(); });
    if (isEditing())
        writeRecord();
}

void TableDataSet::cancel()
{
    if (m_state == DataSetState::Edit) {
        // takeRecords set this row aside while the record was being edited. With the user's values
        // given up, it can take its place in the list.
        if (std::optional<PackedRow> stored = m_edit.takeStoredMeanwhile()) {
            replaceRow(m_view.currentRow(), *std::move(stored));
            backToBrowse(recNo());
        } else {
            backToBrowse();
        }
        return;
    }
    if (m_state != DataSetState::Insert)
        return;
    m_view.remove({recNo()});
    m_edit.clear();
    // If the last of five rows had become a new record, insertedFrom is 4; four rows remain, so
    // row 3 becomes current. With no rows left the result is -1, no current record.
    m_view.setCurrent(std::min(m_view.insertedFrom(), recordCount() - 1));
    m_view.setInsertedFrom(-1);
    setState(DataSetState::Browse);
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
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
    m_observers.tell([](DataSetObserver &o) { o.updateRecord(); });
    if (!isEditing())
        return;
    if (!isModified()) {
        cancel();
        return;
    }
    if (isInConflict() && !explicitSave) {
        switch (askAboutConflict()) {
        case ConflictChoice::WriteMineOver:
            break;
        case ConflictChoice::DropMine:
            cancel();
            // Returns normally, so the action that asked goes on without the user's values,
            // whereas going back to the record throws and stops it.
            return;
        case ConflictChoice::BackToRecord:
            throw ActionWithdrawn();
        }
    }
    // After WriteMineOver the held row already has the other program's values, so the update
    // matches the stored row unless it has changed once more.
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
    if (isEmpty() || recNo() < 0)
        fail("Cannot perform this operation on an empty dataset");
    if (m_keyField < 0)
        fail("The table has no key field, so a record cannot be deleted");
    const std::uint32_t row = m_view.currentRow();
    const qint64 key = m_rows.keyAt(row);
    ++m_ownWrites;
    // False means the stored row was not the one held. Reading it by key tells a changed row,
    // which is shown and kept, from one already gone, which falls through to removeCurrent.
    if (!m_storage->remove(key, m_rows[row])) {
        if (std::optional<PackedRow> stored = m_storage->readRow(key)) {
            replaceRow(row, *std::move(stored));
            backToBrowse(recNo());
            throw DatabaseError(QStringLiteral(
                "Запись изменена другим пользователем после того, как программа её прочитала, и не удалена. "
                "На экране теперь её сохранённые значения; удалите её ещё раз, если она не нужна."));
        }
        // A row another program deleted first is gone all the same, which is what was asked.
    }
    removeCurrent();
}

void TableDataSet::removeCurrent()
{
    // The buffer and the editing state go first, so that the row is no longer shown from the
    // buffer while it leaves; the current record is announced last, once dropCurrent has chosen
    // the next one.
    m_edit.clear();
    setState(DataSetState::Browse);
    dropCurrent();
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}
