/*
 * Collects a reason and a date, which reason() gives back, and keeps okButton in step with the
 * reason's text.
 */
#include "ui/ArchiveReasonDialog.h"

#include "ui/FormSetup.h"
#include "ui_ArchiveReasonDialog.h"

ArchiveReasonDialog::ArchiveReasonDialog(const QString &who, QWidget *parent)
    : QDialog(parent), ui(new Ui::ArchiveReasonDialog)
{
    ui->setupUi(this);
    FormSetup::apply(this);
    ui->whoLabel->setText(who);
    ui->whoLabel->adjustSize();
    ui->reasonBox->addItems(StudentArchive::usualReasons());
    ui->dateEdit->setDate(QDate::currentDate());
    ui->reasonBox->setFocus();
    // Gives okButton its first state, whatever the filled box shows.
    reasonChanged();
}

ArchiveReasonDialog::~ArchiveReasonDialog()
{
    delete ui;
}

ArchiveReason ArchiveReasonDialog::reason() const
{
    return {ui->reasonBox->currentText().trimmed(), ui->dateEdit->date()};
}

void ArchiveReasonDialog::reasonChanged()
{
    // Spaces alone count as no reason, since reason() trims the text.
    ui->okButton->setEnabled(!reason().text.isEmpty());
}
