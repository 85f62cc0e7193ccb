#include "records/dataset/TableDataSet.h"

#include "records/engines/Connection.h"
#include "records/dataset/FilterExpression.h"
#include "records/StudentRecord.h"
#include "records/engines/TableStorage.h"
#include "records/TextMatching.h"
#include "records/UserFacingError.h"

#include <QScopedValueRollback>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace {

// Decodes UTF-8 into a reused buffer, so that scanning a column allocates nothing per row.
class Utf8Scratch {
public:
    QStringView decode(QByteArrayView utf8)
    {
        if (m_buffer.size() < utf8.size())
            m_buffer.resize(utf8.size());
        QStringDecoder decoder(QStringDecoder::Utf8);
        QChar *end = decoder.appendToBuffer(m_buffer.data(), utf8);
        return QStringView(m_buffer.constData(), end - m_buffer.constData());
    }

private:
    QList<QChar> m_buffer;
};

bool matchesFilter(const PackedRow &row, const std::optional<FilterExpression> &filter, Utf8Scratch &scratch)
{
    const auto reader = [&](int field) -> std::optional<QStringView> {
        if (row.isNull(field))
            return std::nullopt;
        return scratch.decode(row.utf8(field));
    };
    return !filter || filter->matches(reader);
}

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

TableDataSet::TableDataSet(QString name) : m_name(std::move(name)) {}

TableDataSet::~TableDataSet() = default;

template <typename Call>
void TableDataSet::notify(Call call) const
{
    const auto observers = m_observers;  // an observer may detach itself while being told
    for (DataSetObserver *observer : observers)
        call(*observer);
}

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

bool TableDataSet::rowMatchesText(std::uint32_t row, int field, const QString &text) const
{
    thread_local Utf8Scratch scratch;
    const PackedRow &packed = m_rows[row];
    if (packed.isEmpty() || packed.isNull(field))
        return false;
    return scratch.decode(packed.utf8(field)).compare(text, Qt::CaseInsensitive) == 0;
}

bool TableDataSet::locate(const QString &fieldName, const QString &text)
{
    checkActive();
    writePendingChanges();
    const int field = fieldIndex(fieldName);
    if (field < 0)
        return false;
    // The view's rows alone: a match elsewhere would not be shown.
    for (int viewRow = 0; viewRow < recordCount(); ++viewRow) {
        const std::uint32_t row = m_view[viewRow];
        if (row != pendingRow && rowMatchesText(row, field, text)) {
            moveCurrent(viewRow, DataSetObserver::Scroll::Centre);
            return true;
        }
    }
    return false;
}

std::optional<TableDataSet::Found> TableDataSet::find(const QString &text, Direction direction)
{
    checkActive();
    writePendingChanges();
    if (m_current < 0)
        return std::nullopt;
    TextMatching::Finder finder(text);
    Utf8Scratch scratch;
    const int count = recordCount();
    const int step = direction == Direction::Forward ? 1 : count - 1;  // backward: -1, modulo count
    int viewRow = m_current;
    for (int passed = 1; passed <= count; ++passed) {
        viewRow = (viewRow + step) % count;
        if (isDeletedElsewhere(viewRow))
            continue;
        const PackedRow &packed = m_rows[m_view[viewRow]];
        for (int field = 0; field < fieldCount(); ++field) {
            // A folded text is as long as its UTF-16, which is never longer than its UTF-8.
            if (field == m_keyField || packed.isNull(field) || packed.utf8(field).size() < text.size())
                continue;
            if (finder.isIn(scratch.decode(packed.utf8(field)))) {
                const bool wrapped = direction == Direction::Forward ? viewRow <= m_current : viewRow >= m_current;
                moveCurrent(viewRow, DataSetObserver::Scroll::Centre);
                return Found{field, wrapped};
            }
        }
    }
    return std::nullopt;
}

FilterExpression TableDataSet::parseFilter(const QString &expression) const
{
    return FilterExpression::parse(expression, [this](const QString &name) { return fieldIndex(name); });
}

void TableDataSet::setFilter(const QString &expression)
{
    if (expression == m_filter)
        return;
    if (!isActive()) {
        m_filter = expression;
        return;
    }
    std::optional<FilterExpression> parsed;  // none: no filter, every row
    if (!expression.isEmpty())
        parsed = parseFilter(expression);
    writePendingChanges();
    if (m_currentGone) {  // the view is built anew: a record deleted elsewhere is not in it
        m_rows[m_view[m_current]] = PackedRow();
        m_currentGone = false;
    }
    std::vector<std::uint32_t> view;
    Utf8Scratch scratch;
    for (std::uint32_t row = 0; row < m_rows.size(); ++row)
        if (!m_rows[row].isEmpty() && matchesFilter(m_rows[row], parsed, scratch))
            view.push_back(row);
    if (m_order.isSet())
        m_order.sort(view, m_rows);
    m_view = std::move(view);
    m_filter = expression;
    notify([](DataSetObserver &o) { o.viewReset(); });
    moveCurrent(isEmpty() ? -1 : 0);
}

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

qint64 TableDataSet::keyOf(std::uint32_t row) const
{
    return m_rows[row].value(m_keyField).value_or(QString()).toLongLong();
}

void TableDataSet::insertRow()
{
    if (m_keyField < 0)
        fail("The table has no key field, so a new record cannot be written");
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

    const qint64 key = keyOf(row);
    ++m_ownWrites;
    if (std::optional<PackedRow> stored = m_storage->update(key, m_rows[row], changes)) {
        // Keep what the database holds, so that the next write matches the stored values.
        replaceRow(row, *std::move(stored));
        return;
    }
    if (std::optional<PackedRow> stored = m_storage->readRow(key)) {
        if (!takeOtherChange(row, *std::move(stored))) {
            // The other program changed only fields the user left, or gave them the user's values:
            // nothing of theirs is written over, so write again.
            updateRow();
            return;
        }
        throw DatabaseError(QStringLiteral(
            "Запись изменена другим пользователем после того, как программа её прочитала. Ваши изменения "
            "не записаны и остаются на экране:\n%1\nЧтобы записать их поверх, нажмите «Сохранить»; чтобы "
            "увидеть чужие изменения, дважды нажмите Escape в списке. Любое другое действие сначала "
            "спросит, что сделать с вашими изменениями.")
                                .arg(conflictFieldLines()));
    }
    becomeNewRecord(row);
    throw DatabaseError(QStringLiteral(
        "Запись удалена другим пользователем после того, как программа её прочитала. Ваши изменения "
        "не записаны и остаются на экране. Сохраните запись ещё раз, чтобы записать её как новую, "
        "или нажмите Escape в списке, чтобы отказаться от неё."));
}

bool TableDataSet::takeOtherChange(std::uint32_t row, PackedRow stored)
{
    // The user's values stay; every other field shows what the other program left.
    const PackedRow before = replaceRow(row, std::move(stored));
    m_storedMeanwhile.reset();
    m_conflictFields.clear();
    for (int field = 0; field < fieldCount(); ++field) {
        const std::optional<QString> now = storedValue(row, field);
        if (!m_assigned[field])
            m_buffer[field] = now;
        else if (m_buffer[field] != now && now != before.value(field) && m_buffer[field] != before.value(field))
            m_conflictFields.push_back(field);
    }
    notify([this](DataSetObserver &o) { o.rowChanged(m_current); });
    notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
    return isInConflict();
}

QString TableDataSet::conflictFieldLines() const
{
    const std::uint32_t row = m_view[m_current];
    QStringList lines;
    for (int field : m_conflictFields) {
        const int known = StudentRecord::fieldIndex(fieldName(field));
        lines << QStringLiteral("%1: ваше «%2», записано другим пользователем «%3»")
                     .arg(known >= 0 ? StudentRecord::caption(known) : fieldName(field),
                          m_buffer[field].value_or(QString()), storedValue(row, field).value_or(QString()));
    }
    return lines.join(u'\n');
}

void TableDataSet::becomeNewRecord(std::uint32_t row)
{
    // Saving again writes the whole record anew; Escape drops it as any new record.
    m_rows[row] = PackedRow();
    m_view[m_current] = pendingRow;
    m_buffer[m_keyField].reset();
    m_conflictFields.clear();
    m_currentGone = false;
    m_assigned.assign(std::size_t(fieldCount()), true);
    m_assigned[m_keyField] = false;
    m_insertedFrom = m_current;
    m_state = DataSetState::Insert;
    notify([this](DataSetObserver &o) { o.rowChanged(m_current); });
    notify([](DataSetObserver &o) { o.stateChanged(); });
    notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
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
        ConflictChoice choice = ConflictChoice::BackToRecord;
        if (m_askAboutConflict) {
            const QScopedValueRollback asking(m_asking, true);
            choice = m_askAboutConflict(QStringLiteral("Запись изменена другим пользователем, а ваши изменения в ней "
                                                       "ещё не записаны:\n%1\n\nЧто сделать с вашими изменениями?")
                                            .arg(conflictFieldLines()));
        }
        switch (choice) {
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
    if (!m_storage->remove(keyOf(row), m_rows[row])) {
        if (std::optional<PackedRow> stored = m_storage->readRow(keyOf(row))) {
            replaceRow(row, *std::move(stored));
            backToBrowse(RowChange::Changed, m_current);
            throw DatabaseError(QStringLiteral(
                "Запись изменена другим пользователем после того, как программа её прочитала, и не удалена. "
                "На экране теперь её сохранённые значения; удалите её ещё раз, если она не нужна."));
        }
        // A row another program deleted first is gone all the same, which is what was asked.
    }
    m_rows[row] = PackedRow();
    m_currentGone = false;
    const int deleted = m_current;
    m_view.erase(m_view.begin() + deleted);
    m_current = std::min(deleted, recordCount() - 1);
    backToBrowse(RowChange::Removed, deleted);
}

qint64 TableDataSet::storedKey(const PackedRow &row) const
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

void TableDataSet::removeFromView(std::vector<int> viewRows)
{
    std::sort(viewRows.begin(), viewRows.end(), std::greater<>());
    for (std::size_t i = 0; i < viewRows.size();) {
        std::size_t end = i + 1;
        while (end < viewRows.size() && viewRows[end] == viewRows[end - 1] - 1)
            ++end;
        const int first = viewRows[end - 1], count = int(end - i);
        m_view.erase(m_view.begin() + first, m_view.begin() + first + count);
        for (int *place : {&m_current, &m_insertedFrom})
            if (*place >= first + count)
                *place -= count;
        notify([first, count](DataSetObserver &o) { o.rowsRemoved(first, count); });
        i = end;
    }
}

PackedRow TableDataSet::replaceRow(std::uint32_t row, PackedRow values)
{
    m_order.forget(row);
    return std::exchange(m_rows[row], std::move(values));
}

int TableDataSet::viewRowOf(std::uint32_t row) const
{
    const auto found = std::find(m_view.begin(), m_view.end(), row);
    return found == m_view.end() ? -1 : int(found - m_view.begin());
}

void TableDataSet::setOrder(int field, bool descending)
{
    checkActive();
    if (field < 0 || field >= fieldCount())
        fail("Field index out of range");
    writePendingChanges();
    if (m_currentGone)
        dropDeletedCurrent();
    const std::uint32_t current = m_current >= 0 ? m_view[m_current] : pendingRow;
    m_order.set(field, descending);
    m_order.sort(m_view, m_rows);
    notify([](DataSetObserver &o) { o.viewReset(); });
    m_current = current == pendingRow ? -1 : viewRowOf(current);
    notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::Centre); });
}

void TableDataSet::insertIntoOrder(std::uint32_t row)
{
    const int place = int(m_order.placeOf(row, m_view, m_rows));
    m_view.insert(m_view.begin() + place, row);
    for (int *index : {&m_current, &m_insertedFrom})
        if (*index >= place)
            ++*index;
    notify([place](DataSetObserver &o) { o.rowsInserted(place, 1); });
}

void TableDataSet::moveIntoOrder(int viewRow)
{
    const std::uint32_t row = m_view[viewRow];
    m_view.erase(m_view.begin() + viewRow);
    const int place = int(m_order.placeOf(row, m_view, m_rows));
    m_view.insert(m_view.begin() + place, row);
    if (place == viewRow)
        return;
    const bool wasCurrent = viewRow == m_current;
    for (int *index : {&m_current, &m_insertedFrom}) {
        if (*index == viewRow)
            *index = place;
        else if (*index >= 0)
            *index += (*index >= place && *index < viewRow) - (*index > viewRow && *index <= place);
    }
    notify([viewRow](DataSetObserver &o) { o.rowsRemoved(viewRow, 1); });
    notify([place](DataSetObserver &o) { o.rowsInserted(place, 1); });
    if (wasCurrent)
        notify([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::dropDeletedCurrent()
{
    const int gone = m_current;
    m_rows[m_view[gone]] = PackedRow();
    m_currentGone = false;
    m_view.erase(m_view.begin() + gone);
    m_current = std::min(gone, recordCount() - 1);
    notify([gone](DataSetObserver &o) { o.rowsRemoved(gone, 1); });
}

void TableDataSet::reread()
{
    checkActive();
    StoredTable table = m_storage->readAll();
    takeStoredTable(table);
}

void TableDataSet::takeStoredTable(StoredTable &table)
{
    // Above this many rows changed or new in an ordered view, ordering it anew is the quicker way.
    constexpr std::size_t manyRowsAtOnce = 1000;
    if (!isActive() || m_keyField < 0)
        return;
    const bool sameColumns = std::equal(table.columns.begin(), table.columns.end(), m_fields.begin(), m_fields.end(),
                                        [](const StoredColumn &a, const StoredColumn &b) { return a.name == b.name; });
    if (!sameColumns)
        throw DatabaseError(QStringLiteral("Столбцы таблицы «%1» изменились после её открытия; список покажет "
                                           "изменения после перезапуска программы")
                                .arg(m_table));
    std::optional<FilterExpression> filter;
    if (!m_filter.isEmpty())
        filter = parseFilter(m_filter);

    const std::size_t known = m_rows.size();
    // The rows by key: sorted once (they mostly come sorted already), then searched.
    std::vector<std::pair<qint64, std::uint32_t>> rowOfKey;
    rowOfKey.reserve(known);
    for (std::uint32_t row = 0; row < known; ++row)
        if (!m_rows[row].isEmpty())
            rowOfKey.emplace_back(storedKey(m_rows[row]), row);
    std::sort(rowOfKey.begin(), rowOfKey.end());
    const bool hasCurrent = m_current >= 0 && m_view[m_current] != pendingRow;
    const std::uint32_t current = hasCurrent ? m_view[m_current] : pendingRow;

    // Rows by key: the same, changed, new; then those no longer there.
    std::vector<bool> seen(known);
    std::vector<std::uint32_t> changed;
    for (PackedRow &fresh : table.rows) {
        const qint64 key = storedKey(fresh);
        const auto found = std::lower_bound(rowOfKey.begin(), rowOfKey.end(), std::pair(key, std::uint32_t(0)));
        if (found == rowOfKey.end() || found->first != key) {
            m_rows.push_back(std::move(fresh));
            continue;
        }
        const std::uint32_t row = found->second;
        seen[row] = true;
        if (row == current && m_state == DataSetState::Edit) {
            // The original stays, so that the write sees the change; a change undone meanwhile is none.
            if (m_rows[row].sameAs(fresh))
                m_storedMeanwhile.reset();
            else
                m_storedMeanwhile = std::move(fresh);
        } else if (!m_rows[row].sameAs(fresh)) {
            replaceRow(row, std::move(fresh));
            changed.push_back(row);
        }
    }
    std::vector<std::uint32_t> gone;
    for (std::uint32_t row = 0; row < known; ++row)
        if (!seen[row] && !m_rows[row].isEmpty() && row != current)
            gone.push_back(row);
    const bool currentGoneBefore = m_currentGone;
    if (hasCurrent)
        m_currentGone = !seen[current];

    std::vector<int> viewOf(known, -1);
    for (int viewRow = 0; viewRow < recordCount(); ++viewRow)
        if (m_view[viewRow] != pendingRow && m_view[viewRow] < known)
            viewOf[m_view[viewRow]] = viewRow;
    Utf8Scratch scratch;
    std::vector<int> leaving;
    std::vector<std::uint32_t> joining;
    for (std::uint32_t row : gone) {
        m_rows[row] = PackedRow();
        if (viewOf[row] >= 0)
            leaving.push_back(viewOf[row]);
    }
    for (std::uint32_t row : changed) {
        const bool matches = matchesFilter(m_rows[row], filter, scratch);
        if (viewOf[row] >= 0 && !matches && row != current)
            leaving.push_back(viewOf[row]);
        else if (viewOf[row] < 0 && matches)
            joining.push_back(row);
    }
    for (std::uint32_t row = std::uint32_t(known); row < m_rows.size(); ++row)
        if (matchesFilter(m_rows[row], filter, scratch))
            joining.push_back(row);

    removeFromView(std::move(leaving));
    if (!changed.empty()) {
        std::vector<bool> isChanged(known);
        for (std::uint32_t row : changed)
            isChanged[row] = true;
        for (int viewRow = 0; viewRow < recordCount(); ++viewRow)
            if (m_view[viewRow] < known && isChanged[m_view[viewRow]])
                notify([viewRow](DataSetObserver &o) { o.rowChanged(viewRow); });
    }
    if (m_currentGone != currentGoneBefore)
        notify([this](DataSetObserver &o) { o.rowChanged(m_current); });
    if (m_order.isSet() && m_state != DataSetState::Insert && changed.size() + joining.size() > manyRowsAtOnce) {
        // A bulk change elsewhere: the view is ordered anew at once, not row by row; the grid keeps
        // the current record current.
        m_view.insert(m_view.end(), joining.begin(), joining.end());
        m_order.sort(m_view, m_rows);
        if (hasCurrent)
            m_current = viewRowOf(current);
        notify([](DataSetObserver &o) { o.viewReset(); });
    } else if (m_order.isSet()) {
        // Changed rows all leave the view before each comes back at its place, since a place is
        // found among rows in order. The current record keeps its place until it is written, as
        // with any other change.
        std::vector<bool> moves(known);
        for (std::uint32_t row : changed)
            moves[row] = row != current;
        std::vector<int> leavingForNow;
        std::vector<std::uint32_t> moving;
        for (int viewRow = 0; viewRow < recordCount(); ++viewRow)
            if (m_view[viewRow] < known && moves[m_view[viewRow]]) {
                leavingForNow.push_back(viewRow);
                moving.push_back(m_view[viewRow]);
            }
        removeFromView(std::move(leavingForNow));
        for (const std::vector<std::uint32_t> *rows : {&moving, &joining})
            for (std::uint32_t row : *rows)
                insertIntoOrder(row);
    } else if (!joining.empty()) {
        const int first = recordCount();
        m_view.insert(m_view.end(), joining.begin(), joining.end());
        notify([first, count = int(joining.size())](DataSetObserver &o) { o.rowsInserted(first, count); });
    }
}

std::size_t TableDataSet::memoryUsed() const
{
    std::size_t bytes = m_rows.capacity() * sizeof(PackedRow) + m_view.capacity() * sizeof(std::uint32_t);
    for (const PackedRow &row : m_rows)
        bytes += row.blockSize(fieldCount());
    return bytes;
}
