/*
 * Holds the field texts of one record during an edit or insert, with a mark for each field the
 * user assigned. A session begins with startEdit or startInsert and goes on through set and
 * takeOtherChange; newValues or changesFrom then pick the marked fields to write.
 */
#include "records/dataset/EditBuffer.h"

void EditBuffer::startEdit(const PackedRow &stored, int fieldCount)
{
    clear();
    for (int field = 0; field < fieldCount; ++field)
        m_values.push_back(stored.value(field));
    m_assigned.assign(std::size_t(fieldCount), false);
}

void EditBuffer::startInsert(int fieldCount)
{
    clear();
    m_values.assign(std::size_t(fieldCount), std::nullopt);
    m_assigned.assign(std::size_t(fieldCount), false);
}

void EditBuffer::set(int field, QString text)
{
    m_values[std::size_t(field)] = std::move(text);
    m_assigned[std::size_t(field)] = true;
    m_modified = true;
}

std::vector<ColumnValue> EditBuffer::newValues(int keyField) const
{
    std::vector<ColumnValue> values;
    for (int field = 0; field < int(m_values.size()); ++field)
        if (m_assigned[std::size_t(field)] && field != keyField)
            values.push_back({field, value(field)});
    return values;
}

std::vector<ColumnValue> EditBuffer::changesFrom(const PackedRow &stored) const
{
    std::vector<ColumnValue> changes;
    // An assigned field equal to the stored one is left out: stored "5" and typed "5" gives no
    // change, though isModified stays true.
    for (int field = 0; field < int(m_values.size()); ++field)
        if (m_assigned[std::size_t(field)] && value(field) != stored.value(field))
            changes.push_back({field, value(field)});
    return changes;
}

bool EditBuffer::takeOtherChange(const PackedRow &before, const PackedRow &now)
{
    m_storedMeanwhile.reset();
    m_conflictFields.clear();
    for (int field = 0; field < int(m_values.size()); ++field) {
        const std::size_t f = std::size_t(field);
        const std::optional<QString> stored = now.value(field);
        // A field typed back to what was read is no change: a save must not undo the other's there.
        if (m_assigned[f] && m_values[f] == before.value(field))
            m_assigned[f] = false;
        // Say the field was "A" and the user typed "B". If "C" is stored now, it is in conflict;
        // if "B" or still "A" is stored, it is not.
        if (!m_assigned[f])
            m_values[f] = stored;
        else if (m_values[f] != stored && stored != before.value(field))
            m_conflictFields.push_back(field);
    }
    return isInConflict();
}

void EditBuffer::becomeNew(int keyField, qint64 oldKey)
{
    m_recreatedKey = oldKey;
    m_values[std::size_t(keyField)].reset();
    m_conflictFields.clear();
    // Marks even untouched fields, so that newValues returns the whole record; the key is unmarked
    // again below.
    m_assigned.assign(m_values.size(), true);
    m_assigned[std::size_t(keyField)] = false;
}
