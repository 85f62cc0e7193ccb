/*
 * Shows the organization's name and address held in the register and writes both back together.
 * The constructor reads them through the given connection and locks the inputs for an account that
 * isn't the keeper. The connection is kept by reference for saving, so it must outlive the window.
 */
#include "ui/OrganizationWindow.h"

#include "records/engines/ActSchema.h"
#include "records/engines/Connection.h"
#include "records/journal/Organization.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui_OrganizationWindow.h"

OrganizationWindow::OrganizationWindow(const Connection &connection, QWidget *parent)
    : QDialog(parent), ui(new Ui::OrganizationWindow), m_connection(connection)
{
    ui->setupUi(this);
    FormSetup::apply(this);
    try {
        const Organization organization = OrganizationSettings::read(connection);
        ui->nameEdit->setText(organization.name);
        ui->addressEdit->setText(organization.address);
        if (!ActSchema::isKeeper(connection)) {
            ui->nameEdit->setReadOnly(true);
            ui->addressEdit->setReadOnly(true);
            ui->saveButton->setEnabled(false);
            // A connection with a server handle gets the owner's role named; one without is told
            // the register is read-only.
            ui->noteLabel->setText(connection.serverHandle()
                                       ? QStringLiteral("Изменить сведения может только владелец реестра (роль «%1»).")
                                             .arg(ActSchema::registerOwner(connection.database()))
                                       : QStringLiteral("Реестр открыт только для чтения: сведения здесь не изменить."));
            ui->noteLabel->adjustSize();
        }
    } catch (...) {
        // The destructor doesn't run when a constructor throws, so ui is freed here.
        delete ui;
        throw;
    }
    ui->nameEdit->setCursorPosition(0);
    ui->addressEdit->setCursorPosition(0);
}

OrganizationWindow::~OrganizationWindow()
{
    delete ui;
}

void OrganizationWindow::saveClick()
{
    // A failed write leaves the window open with the typed text.
    if (guarded([&] { OrganizationSettings::write(m_connection, {ui->nameEdit->text(), ui->addressEdit->text()}); })) {
        showInformation(QStringLiteral("Сведения об организации записаны в реестр"));
        accept();
    }
}
