#pragma once

#include "records/dataset/DataSetObserver.h"
#include "records/dataset/EditBuffer.h"
#include "records/dataset/RowView.h"
#include "records/dataset/StoredRows.h"
#include "records/engines/PackedRow.h"
#include "records/engines/TableStorage.h"

#include <QScopedValueRollback>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Connection;
class FilterExpression;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// What the user chose for a record in conflict (another program changed a field the user changed)
// when an action other than an explicit save would write it.
enum class ConflictChoice { WriteMineOver, DropMine, BackToRecord };
// Asks the user, showing `question`; the data set asks through it and knows no window.
using ConflictQuestion = std::function<ConflictChoice(const QString &question)>;

// The whole table, read into memory when it opens (or its first rows, the rest joining as it is
// read: openFirstRows) and kept as other programs change it (see takeChanges), with a view (RowView: all rows, or those that satisfy the filter), one current
// record and its pending change (EditBuffer). Writes one record at a time when it is posted,
// matching the stored row by key and by the original values of what changed.
//
// Failures are thrown as UserFacingError with the message the user sees. A failed operation leaves
// the view, the current record and its pending change as they were (text the controls held has
// been taken into the record), with one exception: a write or a delete that finds the stored row
// changed or deleted by another program first takes that news in, and then throws. A changed row
// is read again, the user's values staying pending over it (a delete shows it as stored); a
// deleted row's record becomes a new one, not yet written. The message says what to do next.
// A row destroyed meanwhile (anketa-db erase, as the journal tells) is the one exception to
// recovery: its record leaves the view with what the user typed, and is never written again.
//
// A record whose write met another program's change of a field the user changed stays in conflict
// until the user decides: only save() writes it over; any other write of it (a move, a search, a
// filter, an insert, writePendingChanges) asks the conflict question first, and writes nothing
// unless the user chooses to write over.
class TableDataSet {
public:
    explicit TableDataSet(QString name);
    ~TableDataSet();
    TableDataSet(const TableDataSet &) = delete;
    TableDataSet &operator=(const TableDataSet &) = delete;

    const QString &name() const { return m_name; }
    void setConnection(Connection *connection) { m_connection = connection; }
    void setTableName(const QString &table) { m_table = table; }
    const QString &tableName() const { return m_table; }

    // The rows the next open reads: every row, or those the database lets through by `where`, for
    // a listing of part of the register whose filter chooses among them. The records then are
    // those rows alone (tableRecordCount, the duplicate check).
    void setRowCondition(std::optional<ColumnStart> where) { m_rowCondition = std::move(where); }
    void open();
    // Opens with the first `rows` rows in key order alone, for a first screen at once; the rest
    // joins through takeFollowingRows. A table of fewer rows, or without one integer key, is whole.
    void openFirstRows(int rows);
    // Whether every row of the table has been read, not only the first part.
    bool isWhole() const { return !m_readUpTo; }
    // While not whole, the key of the last row read; the rest follows it.
    std::optional<qint64> readUpTo() const { return m_readUpTo; }
    // The rows that follow readUpTo(), in key order, join the list as other programs' new rows do
    // (a record already held, written by this program meanwhile, is not taken twice); `last`: no
    // more follow, and the table is whole.
    void takeFollowingRows(std::vector<PackedRow> &rows, bool last);
    // Returns once the table is whole: what answers for the whole register (search, filter, find,
    // order, the last record, the duplicate check, a list printed or exported) calls it first.
    // The wait is whoever reads the rest (setWholeTableWait); it throws ActionWithdrawn when the
    // user stops it.
    void awaitWholeTable();
    void setWholeTableWait(std::function<void()> wait) { m_awaitWhole = std::move(wait); }
    // Closing discards a pending change.
    void close();
    bool isActive() const { return m_state != DataSetState::Inactive; }
    // The database lets this account only read the table: every change is refused before it starts.
    bool isReadOnly() const { return m_readOnlyAccount.has_value(); }
    DataSetState state() const { return m_state; }
    // A record in editing or inserting is modified once any field has been given a value.
    bool isModified() const { return m_edit.isModified(); }

    int fieldCount() const { return int(m_fields.size()); }
    const QString &fieldName(int field) const { return m_fields[field].name; }
    // Exact name first, then without regard to case; -1 when there is none.
    int fieldIndex(const QString &name) const;
    // The field that is the table's key; -1 when it has no single integer key.
    int keyField() const { return m_keyField; }
    // Characters a field holds; 0 for no limit.
    int declaredSize(int field) const { return m_fields[field].size; }

    // The view.
    int recordCount() const { return m_view.size(); }
    bool isEmpty() const { return m_view.isEmpty(); }
    int recNo() const { return m_view.current(); }  // -1 when there is no current record
    std::optional<QString> value(int viewRow, int field) const;
    std::optional<QString> currentValue(int field) const;
    // The current record's field as text; no value or no current record read as empty text.
    QString fieldAsText(const QString &fieldName) const;

    // The whole table, in or out of the view: its records by place, in the order they were read.
    // A place stays a record's while the table is open; a deleted record's place holds no values,
    // and a new record has none until it is written.
    int tableRecordCount() const { return int(m_rows.size()); }
    std::optional<QString> tableValue(int place, int field) const;
    // The same records as stored, for a look-up by an index of them.
    const StoredRows &storedRows() const { return m_rows; }

    void first();
    void prior();
    void next();
    void last();
    void moveTo(int viewRow);
    // The first record of the view, in view order, whose field equals the whole text without
    // regard to case; a record outside the view would not be shown, so it never counts. Returns
    // false (never throws) when there is none, except for a closed table or a pending change that
    // cannot be written.
    bool locate(const QString &fieldName, const QString &text);
    // Where find() stopped: the field of the record now current that holds the text, and whether
    // the search went on from the other end of the view to reach it.
    struct Found {
        int field = -1;
        bool wrapped = false;
    };
    enum class Direction { Forward, Backward };
    // The next record of the view after the current one (before it, going backward), going on from
    // the other end and ending with the current one, in which any field but the key contains `text`
    // as TextMatching compares them; it becomes current. None found: nullopt, and the current
    // record stays. Pending changes are written first, as for any move.
    // `progress` is told as the rows are searched; stopped, the current record stays (ActionWithdrawn).
    std::optional<Found> find(const QString &text, Direction direction, WorkProgress &progress = WorkProgress::unwatched());
    // The view in the order of `field` (ViewOrder); the order stays through filters, reopening and
    // new rows until it is set again. The current record stays current. Pending changes are
    // written first, as for any move.
    // `progress` is told as the rows' keys are made; stopped, the order stays as it was (ActionWithdrawn).
    void setOrder(int field, bool descending, WorkProgress &progress = WorkProgress::unwatched());
    int orderField() const { return m_view.order().field(); }  // -1: in the order the table was read
    bool isOrderDescending() const { return m_view.order().isDescending(); }
    // An empty expression removes the filter.
    void setFilter(const QString &expression);
    // The expression over this table's fields; throws FilterError when it is not a valid one.
    FilterExpression parseFilter(const QString &expression) const;
    const QString &filter() const { return m_view.filterText(); }

    void insert();  // a new record above the current one
    void append();  // a new record at the end of the view
    void edit();
    void setFieldValue(int field, const QString &text);
    void setFieldValue(const QString &fieldName, const QString &text);
    void post();
    void cancel();
    void deleteRecord();
    // Takes typed text from the controls, then writes a modified record or abandons an unmodified
    // one. Runs before every move, search, filter and insert, and when the program ends.
    void writePendingChanges();
    // The user's explicit save: as writePendingChanges, and a record in conflict is written over
    // the other program's change without a question.
    void save();
    // Whether the current record's last write met another program's change of a field the user changed.
    bool isInConflict() const { return m_edit.isInConflict(); }
    // Without a question, an action on a record in conflict goes back to the record.
    void setConflictQuestion(ConflictQuestion ask) { m_askAboutConflict = std::move(ask); }

    // The live view takes in what other programs committed, read by key (`changes`, from the
    // journal) or as the whole table (takeStoredTable). New rows join the view where the filter
    // lets them (at their place in the order, else at its end), gone rows leave it, changed rows
    // show their new values, and nobody is told of rows that stayed the same. The current record
    // keeps its place and the user's pending values: a record being edited takes the other change
    // only when it is written (the conflict rules), and a current record deleted elsewhere stays in
    // the view, marked, until the user moves. Throws DatabaseError when the table's columns are no
    // longer those it was opened with. The rows they take are moved out of the argument.
    void takeChanges(TableChanges &changes);
    void takeStoredTable(StoredTable &table);
    // Reads the whole table again and takes it in as takeStoredTable does; `progress` is told of
    // the read, and stopped it leaves the list as it was (ActionWithdrawn).
    void reread(WorkProgress &progress = WorkProgress::unwatched());
    // A current record gone from the table because this program took it out (into the archive, say)
    // leaves the view at once, not when the user moves; the next one becomes current.
    void leaveCurrentGone();
    // Where the register's journal stood when the table was last read whole; none when the
    // journal cannot be followed.
    const std::optional<FeedPosition> &readPosition() const { return m_readPosition; }
    // Writes this data set has sent to the database so far: a read of the table that began before
    // the count last changed may miss them.
    std::uint64_t ownWrites() const { return m_ownWrites; }
    // While a question about the current record is open (the conflict question, whether to delete
    // it) the data set is in the middle of an operation: nothing may be taken in, so that the
    // answer is about the values on screen.
    bool isAsking() const { return m_asking; }
    [[nodiscard]] QScopedValueRollback<bool> askingAboutCurrent() { return QScopedValueRollback<bool>(m_asking, true); }
    // Whether the view's row is the current record, which another program has deleted meanwhile.
    bool isDeletedElsewhere(int viewRow) const { return m_currentGone && viewRow == recNo(); }
    // For such a row, when the journal tells that it was destroyed, not only deleted: who and when,
    // as the user is told ("Запись с кодом 7 уничтожена пользователем …").
    std::optional<QString> destroyedElsewhere(int viewRow) const;

    void addObserver(DataSetObserver *observer) { m_observers.add(observer); }
    void removeObserver(DataSetObserver *observer) { m_observers.remove(observer); }

    // Heap bytes held for the rows and the view.
    std::size_t memoryUsed() const;

private:
    static constexpr std::uint32_t pendingRow = RowView::pendingRow;

    void openReading(const std::function<StoredTable(TableStorage &)> &read);
    [[noreturn]] void fail(const char *what) const;
    void checkActive() const;
    void checkWritable() const;
    void checkColumns(const std::vector<StoredColumn> &columns) const;
    int requireField(const QString &fieldName) const;
    bool isEditing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    void setState(DataSetState state);
    void moveCurrent(int viewRow, DataSetObserver::Scroll scroll = DataSetObserver::Scroll::EnsureVisible);
    // Every change of a row's values goes through here, so that its collation keys are made again.
    PackedRow replaceRow(std::uint32_t row, PackedRow values);

    // The view (TableDataSetView.cpp).
    // A pass over the view going this way asks for the first cache lines of the row some places
    // ahead (PackedRow::prefetch).
    void prefetchAhead(int viewRow, Direction direction, int lines) const;
    // The current record's row is dropped and the record leaves the view, the record after it
    // becoming current; returns the place it had.
    int dropCurrent();

    // The states and posting (TableDataSetPosting.cpp).
    void startInsert(int viewRow);
    void writeRecord();
    void writePending(bool explicitSave);
    // Drops the edit buffer, then tells the observers what became of the view's `row` (changed)
    // when there is one, the state and the current record.
    void backToBrowse(int changedRow = -1);
    void insertRow();
    void updateRow();
    // The current record, deleted or destroyed, ends its editing and leaves the rows and the view.
    void removeCurrent();

    // A write that met another program's (TableDataSetConflict.cpp).
    // After a write that found the row changed or deleted meanwhile: takes that in, and throws
    // unless the write may simply be made again, which it returns true for.
    bool takeOtherWrite(std::uint32_t row, qint64 key);
    // After a write that found the row gone meanwhile: the record is a new one, not yet written.
    void becomeNewRecord(std::uint32_t row);
    // How the user is told that the record with this key was destroyed; nullopt when the journal
    // says it was not, or cannot say (a server's role without the journal's function, say).
    std::optional<QString> destruction(qint64 key);
    // The current record, destroyed elsewhere, leaves the view with what the user typed into it;
    // then `told` is thrown.
    [[noreturn]] void dropDestroyed(const QString &told);
    // Each field in conflict: the caption, the user's value and the one now stored.
    QString conflictFieldLines() const;
    // What to do with a record in conflict that an action other than a save would write.
    ConflictChoice askAboutConflict();

    // Other programs' changes (TableDataSetChanges.cpp), each record once.
    void takeRecords(std::vector<ChangedRecord> &records);

    QString m_name;
    QString m_table;
    Connection *m_connection = nullptr;
    std::unique_ptr<TableStorage> m_storage;  // while open
    std::optional<ColumnStart> m_rowCondition;
    std::optional<QString> m_readOnlyAccount;
    DataSetState m_state = DataSetState::Inactive;
    std::vector<StoredColumn> m_fields;
    int m_keyField = -1;
    std::optional<FeedPosition> m_readPosition;
    std::optional<qint64> m_readUpTo;  // none: the whole table is read
    std::function<void()> m_awaitWhole;

    DataSetObservers m_observers;
    StoredRows m_rows;
    RowView m_view{m_rows, m_observers};
    EditBuffer m_edit;  // the current record while editing or inserting

    bool m_currentGone = false;  // the current record was deleted by another program
    // The current record was changed by another program out of the filter: it leaves the view
    // when the user moves.
    bool m_currentOutsideFilter = false;
    // The record last found destroyed, by its key, and how the user is told; a destruction stays.
    std::optional<std::pair<qint64, QString>> m_destroyed;
    std::uint64_t m_ownWrites = 0;
    bool m_asking = false;
    ConflictQuestion m_askAboutConflict;
};
