// A write that met another program's: taking its change, its delete or its destruction in, the
// fields in conflict, and the question asked before a record in conflict is written by anything but a save.
#include "records/dataset/TableDataSet.h"

#include "records/journal/Journal.h"
#include "records/StudentRecord.h"
#include "records/engines/TableStorage.h"
#include "records/UserFacingError.h"

#include <QScopedValueRollback>

// Settles a write whose stored row was no longer as this program had read it. updateRow calls
// takeOtherWrite, which reads the row again and then lets the write be repeated, throws with the
// conflicting fields listed, turns the record into a new one, or drops it as destroyed. Which of
// the last two applies depends on destruction, which asks the journal and keeps a positive answer
// in m_destroyed. askAboutConflict comes into play later, when writePending meets a record still
// in conflict.
QString TableDataSet::conflictFieldLines() const
{
    const PackedRow &stored = m_rows[m_view.currentRow()];
    QStringList lines;
    for (int field : m_edit.conflictFields()) {
        lines << QStringLiteral("%1: ваше «%2», записано другим пользователем «%3»")
                     .arg(StudentRecord::captionOf(fieldName(field)), m_edit.value(field).value_or(QString()),
                          stored.value(field).value_or(QString()));
    }
    return lines.join(u'\n');
}

void TableDataSet::becomeNewRecord(std::uint32_t row)
{
    // Saving again writes the whole record anew; Escape drops it as any new record.
    m_edit.becomeNew(m_keyField, m_rows.keyAt(row));
    m_rows.drop(row);
    m_view.replaceAt(recNo(), pendingRow);
    m_currentGone = false;
    // cancel goes back to this row number, where the following record stands once the pending row
    // is removed.
    m_view.setInsertedFrom(recNo());
    // Set before any observer is told, so that one reading the state during rowChanged already
    // finds Insert.
    m_state = DataSetState::Insert;
    m_observers.tell([this](DataSetObserver &o) { o.rowChanged(recNo()); });
    m_observers.tell([](DataSetObserver &o) { o.stateChanged(); });
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

std::optional<QString> TableDataSet::destruction(qint64 key)
{
    // Only a destruction that was found is remembered, and only the last one; a record not
    // destroyed is asked about again on every call, since it may be destroyed later.
    if (m_destroyed && m_destroyed->first == key)
        return m_destroyed->second;
    std::optional<JournalEntry> erase;
    try {
        erase = Journal(*m_connection).erasure(key);
    } catch (const UserFacingError &) {
        return std::nullopt;  // a journal that cannot be read tells nothing: the record counts as deleted
    }
    if (!erase)
        return std::nullopt;
    m_destroyed.emplace(key, QStringLiteral("Запись с кодом %1 уничтожена пользователем «%2» %3")
                                 .arg(QString::number(key), authorText(erase->author), localTimeText(erase->time)));
    return m_destroyed->second;
}

std::optional<QString> TableDataSet::destroyedElsewhere(int viewRow) const
{
    // m_destroyed may still tell of an earlier record, so its key is compared with this row's. The
    // journal is not asked here: the answer is whatever destruction found before.
    if (!isDeletedElsewhere(viewRow) || !m_destroyed || m_destroyed->first != m_rows.keyAt(m_view.at(viewRow)))
        return std::nullopt;
    return m_destroyed->second;
}

void TableDataSet::dropDestroyed(const QString &told)
{
    // Insert is the state when insertRow finds the key of a recreated record destroyed; its stored
    // row was dropped earlier, so removing the pending row is enough. Otherwise the record still
    // has a row in m_rows, which removeCurrent drops too.
    if (m_state == DataSetState::Insert) {
        cancel();  // the deleted record it would have written again
    } else {
        removeCurrent();
    }
    throw DatabaseError(QStringLiteral("%1, после того как программа её прочитала. Уничтоженную запись нельзя записать "
                                       "снова, даже как новую: ваши изменения в ней отброшены.")
                            .arg(told));
}

// Returns true only when no field is in conflict. If the user changed field A and the other
// program field B, the row now holds the new B, A stays pending, and updateRow can repeat the
// write against the fresh row.
bool TableDataSet::takeOtherWrite(std::uint32_t row, qint64 key)
{
    if (std::optional<PackedRow> stored = m_storage->readRow(key)) {
        // The user's values stay; every other field shows what the other program left.
        const PackedRow before = replaceRow(row, *std::move(stored));
        // The row as it was before the reread shows which fields the other program changed, so
        // this needs both versions.
        const bool inConflict = m_edit.takeOtherChange(before, m_rows[row]);
        m_observers.tell([this](DataSetObserver &o) { o.rowChanged(recNo()); });
        m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
        if (!inConflict)
            return true;
        throw DatabaseError(QStringLiteral(
            "Запись изменена другим пользователем после того, как программа её прочитала. Ваши изменения "
            "не записаны и остаются на экране:\n%1\nЧтобы записать их поверх, нажмите «Сохранить»; чтобы "
            "увидеть чужие изменения, дважды нажмите Escape в списке. Любое другое действие сначала "
            "спросит, что сделать с вашими изменениями.")
                                .arg(conflictFieldLines()));
    }
    if (const std::optional<QString> destroyed = destruction(key))
        dropDestroyed(*destroyed);
    becomeNewRecord(row);
    throw DatabaseError(QStringLiteral(
        "Запись удалена другим пользователем после того, как программа её прочитала. Ваши изменения "
        "не записаны и остаются на экране. Сохраните запись ещё раз, чтобы записать её как новую, "
        "или нажмите Escape в списке, чтобы отказаться от неё."));
}

ConflictChoice TableDataSet::askAboutConflict()
{
    if (!m_askAboutConflict)
        return ConflictChoice::BackToRecord;
    // Taken back on return and on an exception alike, so a question that throws does not leave the
    // data set marked as asking.
    const QScopedValueRollback asking(m_asking, true);
    return m_askAboutConflict(QStringLiteral("Запись изменена другим пользователем, а ваши изменения в ней "
                                             "ещё не записаны:\n%1\n\nЧто сделать с вашими изменениями?")
                                  .arg(conflictFieldLines()));
}
