#pragma once

// What a table data set tells the data sources over it. Calls come synchronously from inside the
// data set's operations, so an observer may read the data set's state but must not start another
// operation except where noted.
class DataSetObserver {
public:
    enum class Scroll { EnsureVisible, Centre };

    virtual ~DataSetObserver() = default;
    virtual void activeChanged() = 0;
    virtual void layoutChanged() = 0;            // rows of the view were added, removed or replaced
    virtual void currentMoved(Scroll scroll) = 0;  // another record is current, or it was reloaded
    virtual void fieldChanged(int field) = 0;    // a field of the current record got a new value
    virtual void stateChanged() = 0;
    // Before pending changes are written: controls holding typed text must store it now
    // (through TableDataSet::setFieldValue, the one operation allowed here).
    virtual void updateRecord() = 0;
};
