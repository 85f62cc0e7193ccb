#include "ui/ErasureDialog.h"

#include "ui/FormSetup.h"
#include "ui_ErasureDialog.h"

ErasureDialog::ErasureDialog(const QString &student, const Organization &organization, QWidget *parent)
    : QDialog(parent), ui(new Ui::ErasureDialog)
{
    ui->setupUi(this);
    FormSetup::apply(this);
    ui->studentLabel->setText(student);
    ui->studentLabel->adjustSize();
    // Wrapped in its designed box: the label's own sizing would make it one long line.
    ui->organizationLabel->setText(
        organization.isSet()
            ? QStringLiteral("Оператор в акте: %1, %2").arg(organization.name, organization.address)
            : QStringLiteral("Сведения об организации не заданы (Сервис → Сведения об организации…): строки оператора "
                             "в акте останутся пустыми для заполнения от руки."));
    ui->organizationLabel->setGeometry(8, 166, 444, 56);
    ui->reasonEdit->setFocus();
}

ErasureDialog::~ErasureDialog()
{
    delete ui;
}

QString ErasureDialog::reason() const
{
    return ui->reasonEdit->text().trimmed();
}

QStringList ErasureDialog::destroyers() const
{
    QStringList lines;
    for (const QString &line : ui->destroyersEdit->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

void ErasureDialog::reasonChanged()
{
    ui->okButton->setEnabled(!reason().isEmpty());
}
