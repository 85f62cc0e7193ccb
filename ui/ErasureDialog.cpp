/*
 * Takes the user through an erase one question at a time and destroys the data only at the end.
 * The dialog holds the typed reason and names until eraseWithAct copies them into an
 * ErasureRequest; stopping at any question before Erasure::erase returns false with nothing
 * destroyed. The act is written by a callback passed to the erase, so its path has to be chosen
 * beforehand.
 */
#include "ui/ErasureDialog.h"

#include "records/journal/Erasure.h"
#include "records/Unit3.h"
#include "report/ErasureActPrintout.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui_ErasureDialog.h"

#include <QFileDialog>

ErasureDialog::ErasureDialog(const QString &student, const Organization &organization, QWidget *parent)
    : QDialog(parent), ui(new Ui::ErasureDialog)
{
    ui->setupUi(this);
    FormSetup::apply(this);
    ui->studentLabel->setText(student);
    // FormSetup::apply measured the captions before this text was set, so the label is measured
    // again.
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
    // Each line is trimmed and blank ones dropped: "A", a line of spaces and " B " give the two
    // entries "A" and "B".
    for (const QString &line : ui->destroyersEdit->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

void ErasureDialog::reasonChanged()
{
    // reason() is trimmed, so spaces alone leave the button disabled.
    ui->okButton->setEnabled(!reason().isEmpty());
}

bool eraseWithAct(QWidget *parent, qint64 key, const QString &name)
{
    const Connection &connection = DataModule3->ADOConnection1;
    const QString keyText = QString::number(key);
    ErasureDialog asked(QStringLiteral("Студент: %1 (код записи %2)").arg(name, keyText), OrganizationSettings::read(connection), parent);
    if (asked.exec() != QDialog::Accepted)
        return false;
    const ErasureRequest request{key, asked.reason(), asked.destroyers()};
    QFileDialog save(parent, QStringLiteral("Акт уничтожения"), QStringLiteral("Акт уничтожения записи %1.pdf").arg(keyText),
                     QStringLiteral("Документ PDF (*.pdf)"));
    save.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets one: "act" becomes "act.pdf".
    save.setDefaultSuffix(QStringLiteral("pdf"));
    if (save.exec() != QDialog::Accepted || save.selectedFiles().isEmpty())
        return false;
    const QString path = save.selectedFiles().constFirst();
    if (!confirmErasure(name, keyText))
        return false;
    const ErasureAct act = Erasure::erase(connection, request, path,
                                          [](const ErasureAct &made, QIODevice &device) { writeErasureAct(device, made); });
    // All values go into one arg() call, so a "%1" inside the path is not taken for a placeholder.
    // join() puts the dash only between items, hence the separate one before the first.
    showInformation(QStringLiteral("Данные студента с кодом %1 уничтожены; акт № %2 записан в «%3».\n\nЗапись ещё хранится:\n%4")
                        .arg(keyText, QString::number(act.number), path, QStringLiteral("— ") + remainsOfRecord(act).join(QStringLiteral("\n— "))));
    return true;
}
