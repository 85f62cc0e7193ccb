#include "ui/DeletedWindow.h"

#include "records/engines/ActSchema.h"
#include "records/journal/Erasure.h"
#include "records/journal/Organization.h"
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "report/ErasureActPrintout.h"
#include "ui/ErasureDialog.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui_DeletedWindow.h"

#include <QFileDialog>
#include <QHeaderView>

DeletedWindow::DeletedWindow(std::vector<DeletedStudent> students, QWidget *parent)
    : QDialog(parent), ui(new Ui::DeletedWindow)
{
    ui->setupUi(this);
    FormSetup::apply(this);
    const int widths[] = {120, 90, 150, 120, 90};
    for (int column = 0; column < int(std::size(widths)); ++column)
        ui->deletedTable->setColumnWidth(column, widths[column]);
    ui->deletedTable->horizontalHeader()->setStretchLastSection(true);
    try {
        m_mayErase = ActSchema::isKeeper(DataModule3->ADOConnection1);
    } catch (...) {
        delete ui;
        throw;
    }
    showDeleted(std::move(students));
}

DeletedWindow::~DeletedWindow()
{
    delete ui;
}

void DeletedWindow::showDeleted(std::vector<DeletedStudent> students)
{
    m_students = std::move(students);
    QTableWidget *table = ui->deletedTable;
    table->clearContents();
    table->setRowCount(int(m_students.size()));
    for (int row = 0; row < int(m_students.size()); ++row) {
        const DeletedStudent &student = m_students[std::size_t(row)];
        const QString cells[] = {localTimeText(student.time), authorText(student.author), student.surname.value_or(QString()),
                                 student.name.value_or(QString()), student.group.value_or(QString())};
        for (int column = 0; column < int(std::size(cells)); ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    if (table->rowCount() > 0)
        table->setCurrentCell(0, 0);
    selectionChanged();
}

void DeletedWindow::selectionChanged()
{
    const bool chosen = ui->deletedTable->currentRow() >= 0 && !ui->deletedTable->selectedItems().isEmpty();
    ui->undeleteButton->setEnabled(chosen);
    ui->eraseButton->setEnabled(chosen && m_mayErase);
}

void DeletedWindow::undeleteClick()
{
    const int row = ui->deletedTable->currentRow();
    if (row < 0 || row >= int(m_students.size()))
        return;
    const qint64 key = m_students[std::size_t(row)].key;
    guarded([&] {
        TableDataSet &students = DataModule3->TInfSt;
        students.writePendingChanges();
        const Journal journal(DataModule3->ADOConnection1);
        journal.undelete(key);
        showDeleted(journal.deleted());
        // The list shows it at once, current, rather than when the live view next looks.
        students.reread();
        students.locate(StudentRecord::keyField, QString::number(key));
        showInformation(QStringLiteral("Запись с кодом %1 восстановлена").arg(QString::number(key)));
    });
}

void DeletedWindow::eraseClick()
{
    const int row = ui->deletedTable->currentRow();
    if (row < 0 || row >= int(m_students.size()))
        return;
    const DeletedStudent student = m_students[std::size_t(row)];
    const QString key = QString::number(student.key);
    const QString name = QStringLiteral("%1 %2").arg(student.surname.value_or(QString()), student.name.value_or(QString())).trimmed();
    guarded([&] {
        const Connection &connection = DataModule3->ADOConnection1;
        ErasureDialog asked(QStringLiteral("Студент: %1 (код записи %2)").arg(name, key), OrganizationSettings::read(connection), this);
        if (asked.exec() != QDialog::Accepted)
            return;
        const ErasureRequest request{student.key, asked.reason(), asked.destroyers()};
        QFileDialog save(this, QStringLiteral("Акт уничтожения"), QStringLiteral("Акт уничтожения записи %1.pdf").arg(key),
                         QStringLiteral("Документ PDF (*.pdf)"));
        save.setAcceptMode(QFileDialog::AcceptSave);
        save.setDefaultSuffix(QStringLiteral("pdf"));
        if (save.exec() != QDialog::Accepted || save.selectedFiles().isEmpty())
            return;
        const QString path = save.selectedFiles().constFirst();
        if (!confirmErasure(name, key))
            return;
        const ErasureAct act = Erasure::erase(connection, request, path,
                                              [](const ErasureAct &made, QIODevice &device) { writeErasureAct(device, made); });
        showDeleted(Journal(connection).deleted());
        showInformation(QStringLiteral("Данные студента с кодом %1 уничтожены; акт № %2 записан в «%3».\n\nЗапись ещё хранится:\n%4")
                            .arg(key, QString::number(act.number), path, QStringLiteral("— ") + remainsOfRecord(act).join(QStringLiteral("\n— "))));
    });
}
