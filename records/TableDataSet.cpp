/*
 * Reads a whole table into memory as packed rows and lets callers browse, filter, edit, insert and
 * delete records one at a time. m_view lists indexes into m_rows in display order, and m_current
 * is a position in m_view. Edits gather in m_buffer until writeRecord sends them to the database
 * and reads the row back. Moving, locating, filtering and inserting first call
 * writePendingChanges, so an open edit is settled before the view or the position changes.
 * Observers hear of a change after the members are updated, so that they can read the new values.
 */
#include "records/TableDataSet.h"

#include "records/Connection.h"
#include "records/FilterExpression.h"
#include "records/Schema.h"
#include "records/UserFacingError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Empty text must reach the database as empty text, never as no value.
QVariant toVariant(const std::optional<QString> &value)
{
    // No value becomes a typed null, which is bound as SQL NULL.
    if (!value)
        return QVariant(QMetaType::fromType<QString>());
    return value->isNull() ? QVariant(QStringLiteral("")) : QVariant(*value);
}

// Decodes UTF-8 into a reused buffer, so that scanning a column allocates nothing per row.
class Utf8Scratch {
public:
    // The view returned points into the buffer and lasts only until the next call.
    QStringView decode(QByteArrayView utf8)
    {
        // UTF-8 never needs fewer bytes than UTF-16 needs units, so the byte count is room enough:
        // "Код" takes 6 bytes and 3 units.
        if (m_buffer.size() < utf8.size())
            m_buffer.resize(utf8.size());
        // A new decoder for each value keeps a sequence cut off at the end of one from spilling
        // into the next.
        QStringDecoder decoder(QStringDecoder::Utf8);
        QChar *end = decoder.appendToBuffer(m_buffer.data(), utf8);
        return QStringView(m_buffer.constData(), end - m_buffer.constData());
    }

private:
    QList<QChar> m_buffer;
};

// A statement on SQLite's own interface, for reading values as the bytes they are stored as.
struct SqliteStatement {
    SqliteStatement(sqlite3 *db, const QString &sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK) {
            // The message is copied before another call can replace it, and the statement is
            // finalized here because a constructor that throws runs no destructor.
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(statement);
            throw DatabaseError(message);
        }
    }
    ~SqliteStatement() { sqlite3_finalize(statement); }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3_stmt *statement = nullptr;
};

// Packs the row the statement stands on, so sqlite3_step must have just returned SQLITE_ROW. The
// builder may still hold the previous row and is cleared first.
PackedRow packCurrentRow(sqlite3_stmt *statement, PackedRow::Builder &builder)
{
    builder.clear();
    const int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
            builder.addNull();
        } else {
            // The text must be fetched before its length: a number is converted to text by this
            // call, and sqlite3_column_bytes then counts the converted form.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
            builder.addUtf8(text, sqlite3_column_bytes(statement, c));
        }
    }
    return builder.build();
}

// A stored value as the bytes it is stored as, for matching it exactly; no value matches only none.
QVariant storedBytes(const PackedRow &row, int field)
{
    if (row.isNull(field))
        return QVariant(QMetaType::fromType<QByteArray>());
    const QByteArrayView bytes = row.utf8(field);
    // A QByteArray is bound as a BLOB, which is what the CAST in updateRow yields; SQLite never
    // finds text equal to a BLOB.
    return QByteArray(bytes.data(), bytes.size());
}

QSqlQuery prepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw DatabaseError(providerMessage(query.lastError()));
    return query;
}

// A statement that ran but touched no row passes, so callers that care check numRowsAffected.
void execute(QSqlQuery &query)
{
    if (!query.exec())
        throw DatabaseError(providerMessage(query.lastError()));
}

// Sizes count UTF-16 units; 0 or less means no limit.
QString cutToSize(const QString &text, int size)
{
    if (size <= 0 || text.size() <= size)
        return text;
    // Never split a surrogate pair.
    int cut = size;
    // With size 3 and "ab" followed by an emoji, unit 2 is a high surrogate, so the cut moves back
    // to 2 and leaves "ab".
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

}  // namespace

TableDataSet::TableDataSet(QString name) : m_name(std::move(name)) {}

TableDataSet::~TableDataSet() = default;

// An observer removed during a round is still called in it, so it has to outlive the round.
template <typename Call>
void TableDataSet::notify(Call call) const
{
    const auto observers = m_observers;  // an observer may detach itself while being told
    for (DataSetObserver *observer : observers)
        call(*observer);
}

// A second registration is ignored, so an observer is told once per event.
void TableDataSet::addObserver(DataSetObserver *observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TableDataSet::removeObserver(DataSetObserver *observer)
{
    std::erase(m_observers, observer);
}

// Always throws, so code after a check that ends here can rely on what was checked.
void TableDataSet::fail(const char *what) const
{
    throw DataSetError(m_name + QStringLiteral(": ") + QString::fromUtf8(what));
}

void TableDataSet::checkActive() const
{
    if (!isActive())
        fail("Cannot perform this operation on a closed dataset");
}

// An exact match in any column wins over one that differs in case; -1 means there is no such
// column.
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

// Gathers columns, key and rows in locals and moves them into the members only once the whole read
// has succeeded, so a failure leaves the data set closed. Opening an open data set does nothing.
void TableDataSet::open()
{
    if (isActive())
        return;
    sqlite3 *db = m_connection && m_connection->isOpen() ? m_connection->handle() : nullptr;
    if (!db)
        fail("Cannot open the table: the connection is closed");

    SqliteStatement read(db, QStringLiteral("SELECT * FROM %1").arg(Schema::quoted(m_table)));
    sqlite3_stmt *statement = read.statement;

    std::vector<FieldInfo> fields;
    const int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
        const char *type = sqlite3_column_decltype(statement, c);
        fields.push_back({QString::fromUtf8(sqlite3_column_name(statement, c)),
                          Schema::declaredSize(QString::fromUtf8(type ? type : ""))});
    }
    // The key is the table's integer primary key, which is also SQLite's row id. A table keyed
    // otherwise (several columns, or text) has no key here: its records can be read, not written.
    int keyField = -1;
    int keyColumns = 0;
    QSqlQuery info(m_connection->database());
    // Column 5 of table_info is the place in the primary key, 0 for a column outside it; 1 is the
    // name and 2 the declared type.
    if (info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(Schema::quoted(m_table)))) {
        while (info.next()) {
            if (info.value(5).toInt() == 0)
                continue;
            ++keyColumns;
            // Only the declared type INTEGER makes a key column the row id; INT, for one, does
            // not.
            if (info.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                for (int c = 0; c < columns; ++c)
                    if (fields[c].name == info.value(1).toString())
                        keyField = c;
        }
    }
    // A key made of an INTEGER and a TEXT column counts 2 here, so the INTEGER column found above
    // is dropped again.
    if (keyColumns != 1)
        keyField = -1;

    std::vector<PackedRow> rows;
    PackedRow::Builder builder;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        rows.push_back(packCurrentRow(statement, builder));
    // Any ending but SQLITE_DONE is a failed read, and a partly read table is not kept.
    if (step != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));

    m_fields = std::move(fields);
    m_keyField = keyField;
    m_rows = std::move(rows);
    m_view.resize(m_rows.size());
    for (std::uint32_t i = 0; i < m_view.size(); ++i)
        m_view[i] = i;
    m_current = m_view.empty() ? -1 : 0;
    m_filter.clear();
    m_state = DataSetState::Browse;
    notify([](DataSetObserver &o) { o.activeChanged(); });
    notify([](DataSetObserver &o) { o.layoutChanged(); });
    notify([](DataSetObserver &o) { o.currentMoved(DataSetObserver::Scroll::EnsureVisible); });
}

// Drops an unfinished edit without writing it; a caller that wants it kept must post first.
void TableDataSet::close()
{
    if (!isActive())
        return;
    m_rows.clear();
    m_view.clear();
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    m_current = -1;
    m_state = DataSetState::Inactive;
    notify([](DataSetObserver &o) { o.activeChanged(); });
    notify([](DataSetObserver &o) { o.layoutChanged(); });
    notify([](DataSetObserver &o) { o.currentMoved(DataSetObserver::Scroll::EnsureVisible); });
}

// Takes an index into m_rows, not a view position, and must not be given pendingRow, which has no
// slot there.
std::optional<QString> TableDataSet::storedValue(std::uint32_t row, int field) const
{
    return m_rows[row].value(field);
}

// A position or field out of range gives no value, which also covers a current position of -1.
std::optional<QString> TableDataSet::value(int viewRow, int field) const
{
    if (viewRow < 0 || viewRow >= recordCount() || field < 0 || field >= fieldCount())
        return std::nullopt;
    // During an insert the current view entry is pendingRow, so the buffer has to answer before
    // that entry is used as an index.
    if (viewRow == m_current && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        return m_buffer[field];
    return storedValue(m_view[viewRow], field);
}

std::optional<QString> TableDataSet::currentValue(int field) const
{
    return value(m_current, field);
}

// No value reads as empty text here; currentValue keeps the two apart. A closed data set answers
// as if the field were unknown.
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

// Checks nothing: the caller passes a valid position, or -1 for an empty view, and has settled any
// pending edit.
void TableDataSet::moveCurrent(int viewRow, DataSetObserver::Scroll scroll)
{
    m_current = viewRow;
    notify([scroll](DataSetObserver &o) { o.currentMoved(scroll); });
}

// Like the other moves, it writes first and tests the count afterwards, because abandoning an
// untouched new record shortens the view. If the write throws, the position stays.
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
    // Choosing the current record again does not write its pending edit.
    if (viewRow == m_current || viewRow < 0 || viewRow >= recordCount())
        return;
    // The row index still identifies the record if its view position shifts during the write.
    const std::uint32_t target = m_view[viewRow];
    writePendingChanges();
    // Abandoning a new record above the target moves the target up by one.
    if (viewRow >= recordCount() || m_view[viewRow] != target)
        --viewRow;
    moveCurrent(viewRow);
}

// Compares the whole value, not a part of it. Deleted rows and missing values never match, not
// even empty text.
bool TableDataSet::rowMatchesText(std::uint32_t row, int field, const QString &text) const
{
    thread_local Utf8Scratch scratch;
    const PackedRow &packed = m_rows[row];
    if (packed.isEmpty() || packed.isNull(field))
        return false;
    return scratch.decode(packed.utf8(field)).compare(text, Qt::CaseInsensitive) == 0;
}

// Searches from the top of the view whatever the current position. An unknown field counts as no
// match, and without a match the search itself moves nothing.
bool TableDataSet::locate(const QString &fieldName, const QString &text)
{
    checkActive();
    writePendingChanges();
    const int field = fieldIndex(fieldName);
    if (field < 0)
        return false;
    // Rows of the view are looked at first, in view order; a match elsewhere is not shown by the
    // view, so it does not count.
    for (int viewRow = 0; viewRow < recordCount(); ++viewRow) {
        const std::uint32_t row = m_view[viewRow];
        // pendingRow has to be ruled out before rowMatchesText uses the number as an index.
        if (row != pendingRow && rowMatchesText(row, field, text)) {
            moveCurrent(viewRow, DataSetObserver::Scroll::Centre);
            return true;
        }
    }
    return false;
}

void TableDataSet::setFilter(const QString &expression)
{
    if (expression == m_filter)
        return;
    if (!isActive()) {
        m_filter = expression;
        return;
    }
    // Parsed before anything is written or replaced, so an expression that throws leaves the edit
    // and the view alone.
    const FilterExpression parsed =
        FilterExpression::parse(expression, [this](const QString &name) { return fieldIndex(name); });
    // A new record must be in m_rows before the scan, or it would be missing from the new view.
    writePendingChanges();
    std::vector<std::uint32_t> view;
    Utf8Scratch scratch;
    for (std::uint32_t row = 0; row < m_rows.size(); ++row) {
        const PackedRow &packed = m_rows[row];
        // A deleted record leaves an empty slot behind.
        if (packed.isEmpty())
            continue;
        // All fields share one scratch buffer, so each view handed out is good only until the next
        // field is read.
        const auto reader = [&](int field) -> std::optional<QStringView> {
            if (packed.isNull(field))
                return std::nullopt;
            return scratch.decode(packed.utf8(field));
        };
        if (parsed.matches(reader))
            view.push_back(row);
    }
    m_view = std::move(view);
    m_filter = expression;
    notify([](DataSetObserver &o) { o.layoutChanged(); });
    moveCurrent(isEmpty() ? -1 : 0);
}

// Puts a placeholder for the new record into the view; m_rows and the database get nothing until
// insertRow.
void TableDataSet::startInsert(int viewRow)
{
    checkActive();
    writePendingChanges();
    // Abandoning an earlier untouched insert can shorten the view after the position was worked
    // out: append passes 6, the view shrinks to 5, and the position becomes 5.
    if (viewRow < 0 || viewRow > recordCount())
        viewRow = recordCount();
    m_insertedFrom = m_current;
    m_view.insert(m_view.begin() + viewRow, pendingRow);
    // Columns that stay unassigned are left out of the INSERT, so the database fills in their
    // defaults.
    m_buffer.assign(std::size_t(fieldCount()), std::nullopt);
    m_assigned.assign(std::size_t(fieldCount()), false);
    m_modified = false;
    m_current = viewRow;
    m_state = DataSetState::Insert;  // before anyone is told, so that they read the new record
    notify([](DataSetObserver &o) { o.layoutChanged(); });
    notify([](DataSetObserver &o) { o.stateChanged(); });
    notify([](DataSetObserver &o) { o.currentMoved(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::insert()
{
    // The new record goes above the current one; in an empty view the position -1 is raised to 0.
    startInsert(std::max(m_current, 0));
}

void TableDataSet::append()
{
    startInsert(recordCount());
}

// Copies the stored values into the buffer, which then answers for the current record. A call
// while editing or inserting keeps the buffer as it is.
void TableDataSet::edit()
{
    checkActive();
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
    // The field counts as assigned even when the text is the same as before; updateRow sorts that
    // out by comparing.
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

PackedRow TableDataSet::packBuffer() const
{
    PackedRow::Builder builder;
    for (const auto &value : m_buffer)
        builder.add(value);
    return builder.build();
}

// The key column is left out even if assigned, so that the database numbers the record.
void TableDataSet::insertRow()
{
    QStringList columns, marks;
    QList<int> fields;
    for (int field = 0; field < fieldCount(); ++field) {
        if (m_assigned[field] && field != m_keyField) {
            columns << Schema::quoted(fieldName(field));
            marks << QStringLiteral("?");
            fields << field;
        }
    }
    // SQLite accepts no empty column list, hence DEFAULT VALUES when nothing is to be written.
    // Fields 1 and 3 assigned give two columns and two marks, bound in the same order.
    QSqlQuery query = prepared(m_connection->database(),
                               fields.isEmpty()
                                   ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Schema::quoted(m_table))
                                   : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(Schema::quoted(m_table), columns.join(u','), marks.join(u',')));
    for (int i = 0; i < fields.size(); ++i)
        query.bindValue(i, toVariant(m_buffer[fields[i]]));
    execute(query);
    // A trigger or a conflict clause may have the database skip the row without an error.
    if (query.numRowsAffected() != 1)
        throw DatabaseError(QStringLiteral("База данных не добавила запись; она остаётся несохранённой."));
    // The placeholder is replaced only after the row is stored, so an insert that fails above
    // remains pending. With 120 rows before, the new one gets index 120.
    m_rows.push_back(storedRow(query.lastInsertId().toLongLong()));
    m_view[m_current] = std::uint32_t(m_rows.size() - 1);
}

// Needs m_buffer still filled, as it is the fallback when the row is not found or the column count
// differs; call it before backToBrowse.
PackedRow TableDataSet::storedRow(qint64 rowId) const
{
    // The database may have completed the record (defaults, a column's type): keep what it holds,
    // so that the next write matches the stored values.
    SqliteStatement read(m_connection->handle(),
                         QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(Schema::quoted(m_table)));
    sqlite3_bind_int64(read.statement, 1, rowId);
    PackedRow::Builder builder;
    if (sqlite3_column_count(read.statement) == fieldCount() && sqlite3_step(read.statement) == SQLITE_ROW)
        return packCurrentRow(read.statement, builder);
    return packBuffer();
}

// Sends only fields that were assigned and differ from the stored row. Other columns are neither
// written nor compared, so another program's change to them survives and is picked up by the
// read-back.
void TableDataSet::updateRow()
{
    const std::uint32_t row = m_view[m_current];
    QList<int> changed;
    for (int field = 0; field < fieldCount(); ++field)
        if (m_assigned[field] && m_buffer[field] != storedValue(row, field))
            changed << field;
    if (changed.isEmpty())
        return;
    // Tested after the comparison, so an edit that changed nothing ends quietly even in a table
    // without a key.
    if (m_keyField < 0)
        fail("The table has no key field, so a changed record cannot be written");

    QStringList assignments, conditions;
    for (int field : changed) {
        assignments << Schema::quoted(fieldName(field)) + QStringLiteral(" = ?");
        // IS rather than =, because = is never true for NULL and a field that had no value could
        // then not be filled in.
        conditions << QStringLiteral("CAST(%1 AS BLOB) IS ?").arg(Schema::quoted(fieldName(field)));
    }
    QSqlQuery query = prepared(m_connection->database(),
                               QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? AND %4")
                                   .arg(Schema::quoted(m_table), assignments.join(QStringLiteral(", ")),
                                        Schema::quoted(fieldName(m_keyField)), conditions.join(QStringLiteral(" AND "))));
    // Binding follows the order of the marks: with two changed fields, 0 and 1 are the new values,
    // 2 is the key, 3 and 4 are the originals.
    int position = 0;
    for (int field : changed)
        query.bindValue(position++, toVariant(m_buffer[field]));
    query.bindValue(position++, toVariant(storedValue(row, m_keyField)));
    // Stored values are matched by their bytes, so that text that is not valid UTF-8 still matches.
    for (int field : changed)
        query.bindValue(position++, storedBytes(m_rows[row], field));
    execute(query);
    if (query.numRowsAffected() != 1)
        throw DatabaseError(QStringLiteral(
            "Запись изменена или удалена другим пользователем после того, как программа её прочитала. "
            "Ваши изменения не записаны и остаются в записи."));
    m_rows[row] = storedRow(storedValue(row, m_keyField).value_or(QString()).toLongLong());
}

// If the write throws, backToBrowse is not reached, so the state and the buffer are kept for
// another try.
void TableDataSet::writeRecord()
{
    if (m_state == DataSetState::Insert)
        insertRow();
    else
        updateRow();
    backToBrowse();
}

// rowsChanged says that view entries were removed. Writing a new record needs no such notice, as
// its placeholder already held the place.
void TableDataSet::backToBrowse(bool rowsChanged)
{
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    const bool stateChanges = m_state != DataSetState::Browse;
    m_state = DataSetState::Browse;  // before anyone is told, so that nobody reads a dropped buffer
    if (rowsChanged)
        notify([](DataSetObserver &o) { o.layoutChanged(); });
    if (stateChanges)
        notify([](DataSetObserver &o) { o.stateChanged(); });
    notify([](DataSetObserver &o) { o.currentMoved(DataSetObserver::Scroll::EnsureVisible); });
}

// Writes even a new record with nothing assigned, which writePendingChanges would abandon.
void TableDataSet::post()
{
    checkActive();
    // Observers may change values or the state here, so the state is tested only afterwards.
    notify([](DataSetObserver &o) { o.updateRecord(); });
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        writeRecord();
}

void TableDataSet::cancel()
{
    const bool inserting = m_state == DataSetState::Insert;
    if (!inserting && m_state != DataSetState::Edit)
        return;
    if (inserting) {
        m_view.erase(m_view.begin() + m_current);
        // Goes back to the record that was current before the insert: appending from position 2 of
        // 5 returns to 2, and from an empty view to -1.
        m_current = m_insertedFrom < recordCount() ? m_insertedFrom : recordCount() - 1;
    }
    backToBrowse(inserting);
}

// Settles the open record before another operation: a modified one is written, an untouched one
// cancelled. An exception from the write also stops the caller's operation.
void TableDataSet::writePendingChanges()
{
    if (!isActive())
        return;
    notify([](DataSetObserver &o) { o.updateRecord(); });
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    if (m_modified)
        writeRecord();
    else
        cancel();
}

// A new record not yet written is only cancelled. Otherwise the row is deleted by its key alone,
// whatever its other columns now hold.
void TableDataSet::deleteRecord()
{
    checkActive();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (isEmpty() || m_current < 0)
        fail("Cannot perform this operation on an empty dataset");
    if (m_keyField < 0)
        fail("The table has no key field, so a record cannot be deleted");
    // This slot is emptied rather than erased, so that the other indexes in m_view stay right.
    const std::uint32_t row = m_view[m_current];
    QSqlQuery query = prepared(m_connection->database(),
                               QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                   .arg(Schema::quoted(m_table), Schema::quoted(fieldName(m_keyField))));
    query.bindValue(0, toVariant(storedValue(row, m_keyField)));
    execute(query);
    // A row another program deleted first is gone all the same, which is what was asked.

    m_rows[row] = PackedRow();
    m_view.erase(m_view.begin() + m_current);
    // Deleting the last of 5 records moves from position 4 to 3; deleting the only one gives -1.
    m_current = std::min(m_current, recordCount() - 1);
    backToBrowse(true);
}

// Counts the room reserved by both vectors, not just the part in use; the edit buffer is left out.
std::size_t TableDataSet::memoryUsed() const
{
    std::size_t bytes = m_rows.capacity() * sizeof(PackedRow) + m_view.capacity() * sizeof(std::uint32_t);
    for (const PackedRow &row : m_rows)
        bytes += row.blockSize(fieldCount());
    return bytes;
}
