/*
 * Turns a button code into one cursor move or a confirmed delete on the attached data set.
 */
#include "ui/DBNavigator.h"

#include "records/dataset/TableDataSet.h"
#include "ui/Messages.h"

DBNavigator::DBNavigator(QWidget *parent) : QWidget(parent) {}

void DBNavigator::btnClick(Button button)
{
    // The null test comes first: until a source is attached there is nothing to ask whether it is
    // active.
    if (!source() || !source()->isActive())
        return;
    TableDataSet &table = *source()->dataSet();
    switch (button) {
    case Button::First:
        table.first();
        break;
    case Button::Prior:
        table.prior();
        break;
    case Button::Next:
        table.next();
        break;
    case Button::Last:
        table.last();
        break;
    case Button::Delete:
        if (mayDelete(table))
            table.deleteRecord();
        break;
    }
}
