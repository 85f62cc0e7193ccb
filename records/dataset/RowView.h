#pragma once

#include "records/dataset/DataSetObserver.h"
#include "records/dataset/FilterExpression.h"
#include "records/dataset/ViewOrder.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class StoredRows;

// The rows a data set shows and where it stands among them: every stored row, or those its filter
// lets through, in the order the table was read or in a field's (ViewOrder), with at most one new
// record not yet written (pendingRow). It is the one owner of places in the view: every row that
// joins, leaves or moves goes through it, which keeps the current record and the way back from an
// insert on their rows, and tells the observers before and after.
class RowView {
public:
    static constexpr std::uint32_t pendingRow = 0xffffffffu;

    RowView(const StoredRows &rows, const DataSetObservers &observers) : m_rows(rows), m_observers(observers) {}

    int size() const { return int(m_places.size()); }
    bool isEmpty() const { return m_places.empty(); }
    std::uint32_t at(int place) const { return m_places[std::size_t(place)]; }
    int current() const { return m_current; }  // -1: no current record
    void setCurrent(int place) { m_current = place; }
    // The current record's stored row; pendingRow for a new record, or when there is none.
    std::uint32_t currentRow() const { return m_current >= 0 ? at(m_current) : pendingRow; }
    // Where the current record was before an insert, to go back to on cancel.
    int insertedFrom() const { return m_insertedFrom; }
    void setInsertedFrom(int place) { m_insertedFrom = place; }

    const QString &filterText() const { return m_filterText; }
    // Takes effect at the next rebuild().
    void setFilter(QString text, std::optional<FilterExpression> filter);
    bool lets(const PackedRow &row) const;
    ViewOrder &order() { return m_order; }
    // Makes what ordering the view by `field` needs, telling `progress` (ViewOrder::prepare).
    void prepareOrder(int field, WorkProgress &progress);
    const ViewOrder &order() const { return m_order; }

    // Every stored row the filter lets through, in order, the first current; tells that the view
    // was built anew.
    void rebuild();
    // The view in its order again, at once, for many changed rows: a new record keeps its place
    // above the record it was made above, the current record stays current. Tells a reset.
    void sortAgain();
    // The view in its order again after the order's direction alone changed: the other way round,
    // with no sort, as sortAgain keeps the new and the current record.
    void reverse();
    void clear();

    void insert(int place, std::uint32_t row);
    // A row joins at its place in the order, or else at the end.
    void join(std::uint32_t row);
    // Rows join at the end, in the order given (an unordered view).
    void append(const std::vector<std::uint32_t> &rows);
    // These places (in any order) leave the view, each run of neighbours told at once. When the
    // current record is among them, there is none until the caller sets one.
    void remove(std::vector<int> places);
    // The row at `place`, whose values changed, moves to its place in the order, staying current
    // if it was; false when it is there already.
    bool moveIntoOrder(int place);
    // The place shows another row: the new record once written, or a record that became new.
    void replaceAt(int place, std::uint32_t row) { m_places[std::size_t(place)] = row; }
    // Where each of these rows is shown (-1: not shown), in one pass over the view.
    std::vector<int> placesOf(const std::vector<std::uint32_t> &rows) const;
    int placeOf(std::uint32_t row) const;

    std::size_t memoryUsed() const { return m_places.capacity() * sizeof(std::uint32_t); }

private:
    // Puts the view's stored rows (a new record taken out) in order with `arrange`, then as sortAgain tells.
    void reorder(const std::function<void(std::vector<std::uint32_t> &)> &arrange);
    // Where `row` belongs in the order, among the view's rows but the place `skipped` (-1: none),
    // the current record, which keeps its place while it is new or holds values not yet in order,
    // so that the search sees only rows in order.
    int placeInOrder(std::uint32_t row, int skipped);
    void shift(int from, int by);  // the current and insertedFrom places at or after `from` move

    const StoredRows &m_rows;
    const DataSetObservers &m_observers;
    std::vector<std::uint32_t> m_places;  // rows, by place in the view
    int m_current = -1;
    int m_insertedFrom = -1;
    QString m_filterText;
    std::optional<FilterExpression> m_filter;  // none: every row
    ViewOrder m_order;
};
