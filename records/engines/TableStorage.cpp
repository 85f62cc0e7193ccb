/*
 * Composes the SQL for reading a table and for writing single rows, and leaves its running to the
 * engine's run(), write() and readTable(). A read, or describe() when there was none, fills
 * m_declared, m_columns and m_keyColumn; later statements name columns by their index there and
 * mostly check that a result is still as wide. insert(), update(), remove() and readRow() do not
 * call describe(), so a read or columns() must come before them. Reads that need several
 * statements to agree go through reading(), while a write checks the caller's originals in its own
 * WHERE.
 */
#include "records/engines/TableStorage.h"

#include "records/engines/JournalSchema.h"
#include "records/engines/Schema.h"

#include <algorithm>

#include <QStringList>

namespace {

DatabaseError rowNotAdded()
{
    return DatabaseError(QStringLiteral("База данных не добавила запись; она остаётся несохранённой."));
}

// The key's place among the columns a read gave (Schema::keyColumn), found by its name.
int keyAmong(const std::vector<StoredColumn> &columns, const std::vector<Schema::DeclaredColumn> &declared)
{
    // This index counts in declared order, while the result counts in the order the read gave, so
    // the two are matched by name. A negative key skips the loop and gives -1.
    const int key = Schema::keyColumn(declared);
    for (int c = 0; key >= 0 && c < int(columns.size()); ++c)
        if (columns[std::size_t(c)].name == declared[std::size_t(key)].name)
            return c;
    return -1;
}

DatabaseError columnsChanged(const QString &table)
{
    return DatabaseError(QStringLiteral("Столбцы таблицы «%1» изменились после её открытия").arg(table));
}

// No value stays apart from an empty text: the first is sent as NULL, the second as zero bytes.
std::optional<QByteArray> textBytes(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    return value->toUtf8();
}

// A stored value as the bytes it is stored as, for matching it exactly.
std::optional<QByteArray> storedBytes(const PackedRow &row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    const QByteArrayView bytes = row.utf8(column);
    // A copy of the bytes, because the view only points into the row and the parameter may outlive
    // it.
    return QByteArray(bytes.data(), bytes.size());
}

}  // namespace

// A statement's parameters as its text is written: each value added gives the mark that stands for it.
class TableStorage::Parameters {
public:
    explicit Parameters(const TableStorage &storage) : m_storage(storage) {}

    // The mark is made after the value is stored, so numbering starts at 1 and follows the order
    // of the calls. A statement's text may use the marks in another order, but they belong to this
    // object's values alone.
    QString add(Parameter value)
    {
        m_values.push_back(std::move(value));
        return m_storage.mark(int(m_values.size()));
    }
    // Keys and limits travel as decimal text, 42 as "42", and the database converts them for the
    // comparison.
    QString addKey(qint64 key) { return add(QByteArray::number(key)); }
    const std::vector<Parameter> &values() const { return m_values; }

private:
    const TableStorage &m_storage;
    std::vector<Parameter> m_values;
};

QString TableStorage::column(int index) const
{
    return Schema::quoted(m_columns[std::size_t(index)].name);
}

// The width is checked even when no row came back, because values are later found by position and
// a column added or dropped would shift them.
std::optional<PackedRow> TableStorage::rowOf(Outcome outcome) const
{
    if (outcome.columns != int(m_columns.size()))
        throw columnsChanged(m_table);
    if (outcome.rows.empty())
        return std::nullopt;
    return std::move(outcome.rows.front());
}

template <typename Work>
auto TableStorage::reading(Work work)
{
    // Begun outside the try, so a transaction that never started is not aborted. A failure of
    // `work` or of endReading() does abort it, and the original exception goes on to the caller.
    // Calls must not be nested, since an inner one may end the outer transaction on a server.
    beginReading();
    try {
        auto result = work();
        endReading();
        return result;
    } catch (...) {
        abortReading();
        throw;
    }
}

StoredTable TableStorage::readAll(WorkProgress &progress, qint64 expectedRows)
{
    return readRows(nullptr, 0, progress, expectedRows);
}

StoredTable TableStorage::readFirst(int rows)
{
    // A limit of 0 means no limit further down, so readFirst(0) reads the whole table.
    return readRows(nullptr, rows, WorkProgress::unwatched(), 0);
}

StoredTable TableStorage::readStarting(const ColumnStart &where)
{
    return readRows(&where, 0, WorkProgress::unwatched(), 0);
}

QString TableStorage::selectRows(const ColumnStart *where, int limit, Parameters &parameters) const
{
    // In key order, so that both engines give the same list and a changed row keeps its place (a
    // server stores it anew elsewhere).
    QStringList order;
    // A key of several columns orders by each of them; a table without a primary key gets no ORDER
    // BY and comes in the database's own order.
    for (const Schema::DeclaredColumn &column : m_declared)
        if (column.inPrimaryKey)
            order << Schema::quoted(column.name);
    QString select = QStringLiteral("SELECT * FROM %1").arg(Schema::quoted(m_table));
    if (where) {
        QStringList marks;
        for (const QString &start : where->starts)
            marks << parameters.add(start.toUtf8());
        // With length 2 and starts "AB" and "CD" on SQLite this reads substr("name", 1, 2) IN
        // (?1,?2), for a column called name. A start whose own length differs from `length` can
        // match only a value shorter than `length`, or none.
        select += QStringLiteral(" WHERE substr(%1, 1, %2) IN (%3)")
                      .arg(Schema::quoted(where->column), QString::number(where->length), marks.join(u','));
    }
    if (!order.isEmpty())
        select += QStringLiteral(" ORDER BY ") + order.join(u',');
    // Without one integer key the rest could not be read after the part.
    if (limit > 0 && Schema::keyColumn(m_declared) >= 0)
        select += QStringLiteral(" LIMIT %1").arg(limit);
    return select;
}

StoredTable TableStorage::readRows(const ColumnStart *where, int limit, WorkProgress &progress, qint64 expectedRows)
{
    m_declared = declaredColumns();
    Parameters parameters(*this);
    const QString select = selectRows(where, limit, parameters);
    // The rows and the journal's position are read in one transaction. Were the position taken
    // later, a change committed in between would be missing from the rows and never be reported by
    // readChanges().
    StoredTable table = reading([&] {
        StoredTable read;
        read.columns = readTable(select, parameters.values(), [&read](PackedRow row) { read.rows.push_back(std::move(row)); },
                                 progress, expectedRows);
        read.position = feedPosition();
        return read;
    });
    table.keyColumn = keyAmong(table.columns, m_declared);
    // Replaced only once the read has succeeded, so after a failure the column indexes of the
    // previous read still hold.
    m_columns = table.columns;
    m_keyColumn = table.keyColumn;
    return table;
}

// Pages by key instead of by offset: after a part ending in key 500 the caller passes 500 and gets
// the next keys above it, so rows added or removed earlier in the table shift nothing. The table
// must have a single integer key, as m_keyColumn is used as an index.
std::vector<PackedRow> TableStorage::readAfter(qint64 key, int rows)
{
    describe();
    return reading([&] {
        Parameters parameters(*this);
        const QString keyMark = parameters.addKey(key);
        const QString limitMark = parameters.addKey(rows);
        Outcome read = run(QStringLiteral("SELECT * FROM %1 WHERE %2 > %3 ORDER BY %2 LIMIT %4")
                               .arg(Schema::quoted(m_table), column(m_keyColumn), keyMark, limitMark),
                           parameters.values());
        if (read.columns != int(m_columns.size()))
            throw columnsChanged(m_table);
        return std::move(read.rows);
    });
}

qint64 TableStorage::countAfter(qint64 key)
{
    describe();
    return reading([&] {
        Parameters parameters(*this);
        const QString keyMark = parameters.addKey(key);
        const Outcome counted = run(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 > %3")
                                        .arg(Schema::quoted(m_table), column(m_keyColumn), keyMark),
                                    parameters.values());
        // An aggregate without GROUP BY gives one row even when nothing matches, so front() exists
        // and reads 0 then.
        return counted.rows.front().utf8(0).toLongLong();
    });
}

const std::vector<StoredColumn> &TableStorage::columns()
{
    describe();
    return m_columns;
}

void TableStorage::readEach(const RowTaker &take)
{
    describe();
    Parameters parameters(*this);
    // Without a condition selectRows() adds no parameters, which is why readTable() is given an
    // empty list below.
    const QString select = selectRows(nullptr, 0, parameters);
    reading([&] {
        // The number of columns is known only after readTable() returns, so `take` may already
        // have received rows when this throws. The returned true merely gives reading() a result
        // to keep.
        if (readTable(select, {}, take, WorkProgress::unwatched(), 0).size() != m_columns.size())
            throw columnsChanged(m_table);
        return true;
    });
}

void TableStorage::describe()
{
    // Filled columns are the sign that the table is known, so a later change of its structure is
    // not looked for here; it shows as a different width in a result.
    if (!m_columns.empty())
        return;
    m_declared = declaredColumns();
    // In a reading transaction, where a server's cursor can be declared.
    m_columns = reading([&] {
        return readTable(QStringLiteral("SELECT * FROM %1 WHERE false").arg(Schema::quoted(m_table)), {}, [](PackedRow) {},
                         WorkProgress::unwatched(), 0);
    });
    m_keyColumn = keyAmong(m_columns, m_declared);
}

std::optional<FeedPosition> TableStorage::feedPosition()
{
    const Outcome ready = run(JournalSchema::feedReadyQuery(engine()), {});
    // Any answer but "1" counts as a journal that cannot be followed, and the position is then not
    // asked for.
    if (ready.rows.empty() || ready.rows.front().utf8(0) != "1")
        return std::nullopt;
    const Outcome now = run(JournalSchema::feedPositionQuery(engine()), {});
    const QByteArrayView value = now.rows.front().utf8(0);
    FeedPosition position;
    if (engine() == Schema::Engine::File)
        position.entry = value.toLongLong();
    else
        position.snapshot = value.toByteArray();
    return position;
}

TableChanges TableStorage::readChanges(const FeedPosition &since)
{
    // Outside the reading: a server's reading is one transaction, which describe's own would end.
    describe();
    return reading([&] {
        TableChanges changes;
        changes.columns = m_columns;
        const std::optional<FeedPosition> now = feedPosition();
        if (!now) {
            changes.untrusted = QStringLiteral("журнал изменений базы данных недоступен");
            return changes;
        }
        changes.position = *now;
        // Catches a restored file: `since` at entry 120 and the journal now at 95 would otherwise
        // look like no changes. On a server both entries stay 0, so the test never holds there.
        if (now->entry < since.entry) {
            changes.untrusted = QStringLiteral("журнал изменений стал короче: база данных восстановлена из копии");
            return changes;
        }
        if (m_keyColumn < 0) {
            changes.untrusted = QStringLiteral("у таблицы нет ключа");
            return changes;
        }
        // A file's position is sent as its entry number in decimal, a server's as the snapshot
        // bytes exactly as they were received.
        const Parameter after = engine() == Schema::Engine::File ? QByteArray::number(since.entry) : since.snapshot;
        std::vector<qint64> keys;
        // One entry without a key is enough to give up the whole list: the keys gathered so far
        // are dropped and `records` stays empty, so the caller does not apply a part of the
        // changes.
        for (const PackedRow &entry : run(JournalSchema::feedKeysQuery(engine()), {after}).rows) {
            // A bulk fill, a gap mended or a restore names no record: what it changed is not told.
            if (entry.isNull(0)) {
                changes.untrusted = QStringLiteral("журнал записал изменение многих записей сразу");
                return changes;
            }
            keys.push_back(entry.utf8(0).toLongLong());
        }
        // Still inside the reading, so the rows match `position`: a change committed meanwhile is
        // in neither and comes with the next call.
        changes.records = readRecords(keys);
        return changes;
    });
}

std::vector<ChangedRecord> TableStorage::readRecords(const std::vector<qint64> &keys)
{
    constexpr std::size_t keysAtOnce = 500;
    std::vector<ChangedRecord> records;
    records.reserve(keys.size());
    // Each key starts without a row, and one the queries below do not find keeps that state, which
    // tells the caller the record is gone.
    for (qint64 key : keys)
        records.push_back({key, std::nullopt});
    // A record changed twice has two entries. Sorting brings equal keys together for unique(), so
    // 7, 3, 7 becomes 3, 7, and the binary search below relies on the same order.
    std::sort(records.begin(), records.end(), [](const ChangedRecord &a, const ChangedRecord &b) { return a.key < b.key; });
    records.erase(std::unique(records.begin(), records.end(), [](const ChangedRecord &a, const ChangedRecord &b) { return a.key == b.key; }),
                  records.end());
    // Split so that one statement carries at most 500 parameters: 1200 keys are read as 500, 500
    // and 200. Each batch has its own Parameters, so its marks start again at 1.
    for (std::size_t first = 0; first < records.size(); first += keysAtOnce) {
        const std::size_t end = std::min(records.size(), first + keysAtOnce);
        Parameters parameters(*this);
        QStringList marks;
        for (std::size_t i = first; i < end; ++i)
            marks << parameters.addKey(records[i].key);
        Outcome read = run(QStringLiteral("SELECT * FROM %1 WHERE %2 IN (%3)")
                               .arg(Schema::quoted(m_table), column(m_keyColumn), marks.join(u',')),
                           parameters.values());
        if (read.columns != int(m_columns.size()))
            throw columnsChanged(m_table);
        for (PackedRow &row : read.rows) {
            const qint64 key = row.utf8(m_keyColumn).toLongLong();
            // IN promises no order of rows, so each is matched to its record by key, searching
            // this batch's part alone.
            const auto found = std::lower_bound(records.begin() + qsizetype(first), records.begin() + qsizetype(end), key,
                                                [](const ChangedRecord &record, qint64 k) { return record.key < k; });
            if (found != records.begin() + qsizetype(end) && found->key == key)
                found->row = std::move(row);
        }
    }
    return records;
}

PackedRow TableStorage::insert(const std::vector<ColumnValue> &values)
{
    Parameters parameters(*this);
    QStringList columns, marks;
    // Columns and marks are added in step, so the nth name in the list receives the nth value.
    // Columns not named are left to the database's defaults, and with no values at all the
    // statement becomes DEFAULT VALUES.
    for (const ColumnValue &value : values) {
        columns << column(value.column);
        marks << parameters.add(textBytes(value.value));
    }
    const QString into = Schema::quoted(m_table);
    // The row comes back as stored, completed by the database (the key, defaults, a column's type).
    const QString sql = values.empty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING *").arg(into)
                                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING *")
                                             .arg(into, columns.join(u','), marks.join(u','));
    // A trigger, a conflict clause or a rule may have the database skip the row without an error.
    if (std::optional<PackedRow> stored = rowOf(write(sql, parameters.values())))
        return *std::move(stored);
    throw rowNotAdded();
}

// Changing one column of row 7 gives, on SQLite, SET c = ?1 WHERE k = ?2 AND the check of c
// against ?3: new value, key, original. Only the columns being changed are checked, so another
// program's change to a different column neither blocks the write nor is lost. `changes` must not
// be empty, as SET needs an assignment. A nullopt does not tell a missing row from a changed one;
// readRow() does.
std::optional<PackedRow> TableStorage::update(qint64 key, const PackedRow &original, const std::vector<ColumnValue> &changes)
{
    Parameters parameters(*this);
    QStringList assignments;
    for (const ColumnValue &change : changes)
        assignments << QStringLiteral("%1 = %2").arg(column(change.column), parameters.add(textBytes(change.value)));
    QStringList conditions{QStringLiteral("%1 = %2").arg(column(m_keyColumn), parameters.addKey(key))};
    for (const ColumnValue &change : changes)
        conditions << holdsExactly(column(change.column), parameters.add(storedBytes(original, change.column)));
    // The row comes back as this write left it, so that keeping it needs no second read.
    return rowOf(write(QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING *")
                         .arg(Schema::quoted(m_table), assignments.join(QStringLiteral(", ")),
                              conditions.join(QStringLiteral(" AND "))),
                     parameters.values()));
}

bool TableStorage::remove(qint64 key, const PackedRow &original)
{
    Parameters parameters(*this);
    QStringList conditions{QStringLiteral("%1 = %2").arg(column(m_keyColumn), parameters.addKey(key))};
    // A removal would take every column with it, so all but the key are checked, unlike in
    // update(). The key is already matched by its own condition.
    for (int c = 0; c < int(m_columns.size()); ++c)
        if (c != m_keyColumn)
            conditions << holdsExactly(column(c), parameters.add(storedBytes(original, c)));
    // RETURNING the key serves only to show whether a row matched; the result is one column wide,
    // so it does not go through rowOf(), which expects the table's full width.
    const Outcome removed = write(QStringLiteral("DELETE FROM %1 WHERE %2 RETURNING %3")
                                    .arg(Schema::quoted(m_table), conditions.join(QStringLiteral(" AND ")),
                                         column(m_keyColumn)),
                                parameters.values());
    return !removed.rows.empty();
}

std::optional<PackedRow> TableStorage::readRow(qint64 key)
{
    // A single statement sees one state of the table by itself, so no reading transaction is
    // opened.
    Parameters parameters(*this);
    const QString keyMark = parameters.addKey(key);
    return rowOf(run(QStringLiteral("SELECT * FROM %1 WHERE %2 = %3").arg(Schema::quoted(m_table), column(m_keyColumn), keyMark),
                     parameters.values()));
}
