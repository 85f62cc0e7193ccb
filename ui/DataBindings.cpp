/*
 * Keeps a process-wide table of data sources by name and hands them to a window's bound controls;
 * a name not yet registered when resolve runs leaves its control untouched.
 */
#include "ui/DataBindings.h"

#include <QHash>
#include <QWidget>

namespace {
QHash<QString, DataSource *> &sources()
{
    static QHash<QString, DataSource *> registry;
    return registry;
}
}  // namespace

namespace DataBindings {

void registerSource(const QString &name, DataSource *source)
{
    // A name registered again replaces the earlier source; controls already attached keep theirs.
    sources().insert(name, source);
}

void unregisterSource(const QString &name)
{
    sources().remove(name);
}

void resolve(QWidget *window)
{
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        auto *control = dynamic_cast<BoundControl *>(widget);
        if (!control)
            continue;
        if (DataSource *source = sources().value(control->dataSourceName()))
            control->attach(source);
    }
}

}  // namespace DataBindings
