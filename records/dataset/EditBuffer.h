#pragma once

#include "records/engines/PackedRow.h"
#include "records/engines/TableStorage.h"

#include <QString>

#include <optional>
#include <vector>

// The current record's values while it is edited or inserted: which fields the user gave a value,
// and what is known of other programs' writes to it meanwhile (the fields in conflict, the values
// stored since, the key of a deleted record it would write again).
class EditBuffer {
public:
    void startEdit(const PackedRow &stored, int fieldCount);
    void startInsert(int fieldCount);
    void clear() { *this = EditBuffer(); }

    const std::optional<QString> &value(int field) const { return m_values[std::size_t(field)]; }
    void set(int field, QString text);
    // Once any field has been given a value.
    bool isModified() const { return m_modified; }

    // For a new record: every field given a value but the key.
    std::vector<ColumnValue> newValues(int keyField) const;
    // For a stored record: the fields given a value other than `stored` holds.
    std::vector<ColumnValue> changesFrom(const PackedRow &stored) const;

    // After a write that found the stored record changed from `before` to `now`: fields the user
    // left show `now`, a field typed back to what it was before is no change. Returns whether a field
    // the user changed now holds another value than the user's and than before.
    bool takeOtherChange(const PackedRow &before, const PackedRow &now);
    const std::vector<int> &conflictFields() const { return m_conflictFields; }
    bool isInConflict() const { return !m_conflictFields.empty(); }

    // The record was deleted meanwhile and becomes a new one: every field but the key is written.
    void becomeNew(int keyField, qint64 oldKey);
    // The key of the deleted record that this new record would write again.
    const std::optional<qint64> &recreatedKey() const { return m_recreatedKey; }

    // The record as another program has stored it while it is being edited, shown once the edit is cancelled.
    void setStoredMeanwhile(std::optional<PackedRow> row) { m_storedMeanwhile = std::move(row); }
    std::optional<PackedRow> takeStoredMeanwhile() { return std::exchange(m_storedMeanwhile, std::nullopt); }

private:
    std::vector<std::optional<QString>> m_values;
    std::vector<bool> m_assigned;
    bool m_modified = false;
    std::vector<int> m_conflictFields;  // fields both the user and another program changed
    std::optional<PackedRow> m_storedMeanwhile;
    std::optional<qint64> m_recreatedKey;
};
