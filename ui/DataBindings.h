#pragma once

#include <QString>

class DataSource;
class QWidget;

// A control whose data source is named in its window's description (e.g. "DataModule3.DSInfST")
// and attached once the store exists.
class BoundControl {
public:
    virtual ~BoundControl() = default;
    virtual QString dataSourceName() const = 0;
    virtual void attach(DataSource *source) = 0;
};

namespace DataBindings {

// Makes a data source known under the name windows use for it.
void registerSource(const QString &name, DataSource *source);
void unregisterSource(const QString &name);

// Attaches every bound control inside `window` whose data source is known by now.
void resolve(QWidget *window);

}  // namespace DataBindings
