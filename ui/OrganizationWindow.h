#pragma once

#include <QDialog>

class Connection;

namespace Ui {
class OrganizationWindow;
}

// «Сервис» → «Сведения об организации…»: the institution's name and address that the acts of
// destruction name as the operator, kept in the register. Whoever may not change them (a file
// opened only for reading, a role other than the server's register owner) sees them, and why not.
class OrganizationWindow : public QDialog {
    Q_OBJECT

public:
    // Shows what `connection`'s register holds. Throws DatabaseError when it cannot be read.
    explicit OrganizationWindow(const Connection &connection, QWidget *parent = nullptr);
    ~OrganizationWindow() override;

public Q_SLOTS:
    void saveClick();  // «Сохранить»: both written to the register, then the window closes

private:
    // The controls, from OrganizationWindow.ui:
    //   nameEdit, addressEdit  the name and the address, captioned by nameLabel and addressLabel
    //   noteLabel              why they cannot be changed here, when they cannot
    //   saveButton             «Сохранить», the default: saveClick
    //   closeButton            «Закрыть»
    Ui::OrganizationWindow *ui;
    const Connection &m_connection;
};
