#pragma once

#include "records/dataset/DataSource.h"

#include <QString>

class QWidget;

// A control whose data source is named in its window's description (e.g. "DataModule3.DSInfST")
// and attached once the store exists. It is not told of changes: it acts on the data source when
// asked (the navigator); a control that shows data is a NotifiedBoundControl.
class BoundControl {
public:
    virtual ~BoundControl() = default;
    QString dataSourceName() const { return m_sourceName; }
    void setDataSource(const QString &name) { m_sourceName = name; }
    virtual void attach(DataSource *source) { m_source = source; }

protected:
    DataSource *source() const { return m_source; }

private:
    QString m_sourceName;
    DataSource *m_source = nullptr;
};

// A bound control that is told, as a DataLink, of every change of what its data source shows.
class NotifiedBoundControl : public BoundControl, public DataLink {
public:
    ~NotifiedBoundControl() override
    {
        if (source())
            source()->removeLink(this);
    }
    void attach(DataSource *newSource) override
    {
        if (source())
            source()->removeLink(this);
        BoundControl::attach(newSource);
        if (newSource)
            newSource->addLink(this);
        attached();
    }
    void sourceDestroyed() override
    {
        BoundControl::attach(nullptr);
        attached();
    }

protected:
    virtual void attached() = 0;  // show what the new data source holds
};

namespace DataBindings {

// Makes a data source known under the name windows use for it.
void registerSource(const QString &name, DataSource *source);
void unregisterSource(const QString &name);

// Attaches every bound control inside `window` whose data source is known by now.
void resolve(QWidget *window);

}  // namespace DataBindings
