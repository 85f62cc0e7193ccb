#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

class TableDataSet;

// Whether two questionnaires are probably of one student entered twice: the same surname, first
// name and date of birth, each trimmed and compared as TextMatching folds them. Namesakes exist,
// so a match only ever warns.
namespace StudentIdentity {

// The three fields folded into one text that is equal for probably the same student; empty when
// all three are empty, which names no one.
QString of(const std::optional<QString> &surname, const std::optional<QString> &firstName,
           const std::optional<QString> &birthDate);

// Appends the identity of these fields' texts to `out`; false when all three are empty (after
// trimming), which names no one.
bool append(QString &out, QStringView surname, QStringView firstName, QStringView birthDate);

// The identity of each record of the table, by place; empty for a deleted one.
std::vector<QString> identities(const TableDataSet &table);

// The places of the table's records (in or out of its view) whose identity is `identity`, in table
// order; none for an empty identity. Looked up in an index of the table's rows, made by
// indexRecords or else at the first call.
std::vector<int> recordsOf(const TableDataSet &table, const QString &identity);
// Makes that index now, while the table is small (its first rows just read): the rows read after
// join it as they come, so that no check waits for it to be made over the whole table.
void indexRecords(const TableDataSet &table);

// Every identity that two or more records of the table share: their places, in table order, the
// groups in the order of their first record.
std::vector<std::vector<int>> probableDuplicates(const TableDataSet &table);

}  // namespace StudentIdentity
