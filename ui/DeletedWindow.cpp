#include "ui/DeletedWindow.h"

#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui_DeletedWindow.h"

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
    ui->undeleteButton->setEnabled(ui->deletedTable->currentRow() >= 0 && !ui->deletedTable->selectedItems().isEmpty());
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
        const qint64 returned = journal.undelete(key);
        showDeleted(journal.deleted());
        // The list shows it at once, current, rather than when the live view next looks.
        students.reread();
        students.locate(StudentRecord::keyField, QString::number(returned));
        showInformation(returnedText(key, returned));
    });
}
