#pragma once

#include <algorithm>
#include <vector>

// What a table data set tells the data sources over it. Calls come synchronously from inside the
// data set's operations, so an observer may read the data set's state but must not start another
// operation except where noted.
//
// Rows are named by their place in the view. Whatever changes a row (the user's insert, post or
// delete, a write that met another program's change, another program's commit taken in by the
// live view) is told the same way, so a list can update those rows alone and keep its place.
// Rows that join or leave the view are told twice: before, while the view still holds what it
// held, and after, as a list model announces them.
class DataSetObserver {
public:
    enum class Scroll { EnsureVisible, Centre };

    virtual ~DataSetObserver() = default;
    virtual void activeChanged() = 0;
    // The view was built anew: opened, closed, filtered, ordered, or ordered again at once after
    // many changes elsewhere.
    virtual void viewReset() = 0;
    virtual void rowsAboutToBeInserted(int /*first*/, int /*count*/) {}
    virtual void rowsInserted(int first, int count) = 0;  // new rows of the view, now from `first` on
    virtual void rowsAboutToBeRemoved(int /*first*/, int /*count*/) {}
    virtual void rowsRemoved(int first, int count) = 0;   // rows that were from `first` on left the view
    virtual void rowChanged(int viewRow) = 0;             // the row holds other values or another record
    virtual void currentRecordChanged(Scroll scroll) = 0;  // another record is current, or it was read again
    virtual void fieldChanged(int field) = 0;             // a field of the current record got a new value
    virtual void stateChanged() = 0;
    // Before pending changes are written: controls holding typed text must store it now
    // (through TableDataSet::setFieldValue, the one operation allowed here).
    virtual void updateRecord() = 0;
};

// The observers of one data set, told in the order they came.
class DataSetObservers {
public:
    void add(DataSetObserver *observer)
    {
        if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
            m_observers.push_back(observer);
    }
    void remove(DataSetObserver *observer) { std::erase(m_observers, observer); }

    template <typename Call>
    void tell(Call call) const
    {
        const auto observers = m_observers;  // an observer may detach itself while being told
        for (DataSetObserver *observer : observers)
            call(*observer);
    }

private:
    std::vector<DataSetObserver *> m_observers;
};
