#pragma once

#include "ui/DataBindings.h"

#include <QWidget>

// Moves through the data source's view and deletes, for buttons of the window that ask it to.
// It acts only while the data source is active; deleting asks "Delete record?" first
// unless the table may only be read (mayDelete).
class DBNavigator : public QWidget, public BoundControl {
    Q_OBJECT
    Q_PROPERTY(QString dataSource READ dataSourceName WRITE setDataSource)

public:
    enum class Button { First, Prior, Next, Last, Delete };

    explicit DBNavigator(QWidget *parent = nullptr);


    // Throws UserFacingError when the store refuses.
    void btnClick(Button button);

private:
};
