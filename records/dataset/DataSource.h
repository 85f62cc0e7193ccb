#pragma once

#include "records/dataset/DataSetObserver.h"

#include <QString>

#include <vector>

class TableDataSet;

// A control's connection to a data source: the control shows a field (or, for a grid, the rows)
// and is told whenever what it shows may have changed, as the data set tells it (DataSetObserver).
class DataLink {
public:
    virtual ~DataLink() = default;
    virtual void activeChanged() {}
    virtual void viewReset() {}
    virtual void rowsAboutToBeInserted(int /*first*/, int /*count*/) {}
    virtual void rowsInserted(int /*first*/, int /*count*/) {}
    virtual void rowsAboutToBeRemoved(int /*first*/, int /*count*/) {}
    virtual void rowsRemoved(int /*first*/, int /*count*/) {}
    virtual void rowChanged(int /*viewRow*/) {}
    virtual void currentRecordChanged(DataSetObserver::Scroll) {}
    virtual void fieldChanged(int /*field*/) {}
    virtual void stateChanged() {}
    // Store the text typed into the control, if any, in the current record now.
    virtual void updateRecord() {}
    // Whether the control holds typed text that is not in the record yet.
    virtual bool holdsTypedText() const { return false; }
    // The data source is going away: forget it.
    virtual void sourceDestroyed() = 0;
};

// The one link between the table and every bound control of every window. Its edit is automatic:
// typing into a bound control puts the current record into editing, or starts a new record when
// the view has none.
class DataSource : public DataSetObserver {
public:
    explicit DataSource(QString name);
    ~DataSource() override;
    DataSource(const DataSource &) = delete;
    DataSource &operator=(const DataSource &) = delete;

    const QString &name() const { return m_name; }
    void setDataSet(TableDataSet *dataSet);
    TableDataSet *dataSet() const { return m_dataSet; }
    bool isActive() const;

    void addLink(DataLink *link);
    void removeLink(DataLink *link);

    // Called by a control when the user starts typing: returns whether it may go on.
    // Throws UserFacingError when the data set refuses.
    bool beginEdit();

    // Whether the current record has been given a value, or a bound control holds typed text for it.
    bool isRecordTouched() const;

private:
    void activeChanged() override;
    void viewReset() override;
    void rowsAboutToBeInserted(int first, int count) override;
    void rowsInserted(int first, int count) override;
    void rowsAboutToBeRemoved(int first, int count) override;
    void rowsRemoved(int first, int count) override;
    void rowChanged(int viewRow) override;
    void currentRecordChanged(Scroll scroll) override;
    void fieldChanged(int field) override;
    void stateChanged() override;
    void updateRecord() override;

    template <typename Call>
    void tellLinks(Call call) const;

    QString m_name;
    TableDataSet *m_dataSet = nullptr;
    std::vector<DataLink *> m_links;
};
