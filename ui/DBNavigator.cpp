#include "ui/DBNavigator.h"

#include "records/dataset/TableDataSet.h"
#include "ui/Messages.h"

DBNavigator::DBNavigator(QWidget *parent) : QWidget(parent) {}

void DBNavigator::btnClick(Button button)
{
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
        // A table the account may only read refuses with its reason, without asking first.
        if (table.isReadOnly() || confirmDelete())
            table.deleteRecord();
        break;
    }
}
