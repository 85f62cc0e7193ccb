/*
 * Shows the deleted students and lets the user bring one back or, where permitted, erase one. The
 * list m_students mirrors the table row for row, and the handlers of both actions use the table's
 * current row as an index into it, so the two must change together. Every refresh, whether from
 * the register's watcher or after an action here, goes through showDeleted(), which alters only
 * the rows that differ.
 */
#include "ui/DeletedWindow.h"

#include "records/engines/ActSchema.h"
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "ui/ErasureDialog.h"
#include "ui/FormSetup.h"
#include "ui/RegisterFollowing.h"
#include "ui/Messages.h"
#include "ui_DeletedWindow.h"

#include <QHeaderView>

#include <set>

// The right to erase is asked once, here; later refreshes do not ask again.
DeletedWindow::DeletedWindow(std::vector<DeletedStudent> students, QWidget *parent)
    : QDialog(parent), m_mayErase(ActSchema::isKeeper(DataModule3->ADOConnection1)), ui(new Ui::DeletedWindow)
{
    ui->setupUi(this);
    FormSetup::apply(this);
    const int widths[] = {50, 120, 90, 140, 110, 90};
    for (int column = 0; column < int(std::size(widths)); ++column)
        ui->deletedTable->setColumnWidth(column, widths[column]);
    ui->deletedTable->horizontalHeader()->setStretchLastSection(true);
    showDeleted(std::move(students));
    if (ui->deletedTable->rowCount() > 0)
        ui->deletedTable->setCurrentCell(0, 0);
    m_watcher = followRegister("Список удалённых студентов", [this] { showDeleted(Journal(DataModule3->ADOConnection1).deleted()); });
}

DeletedWindow::~DeletedWindow()
{
    delete ui;
}

void DeletedWindow::showDeleted(std::vector<DeletedStudent> students)
{
    // A deletion is known by its key and time. Both lists come in the order of the deletions, so
    // once the rows of students that left are gone, the new ones go in where the lists differ.
    const auto deletion = [](const DeletedStudent &student) { return std::pair(student.key, student.time); };
    std::set<std::pair<qint64, QDateTime>> staying;
    for (const DeletedStudent &student : students)
        staying.insert(deletion(student));
    QTableWidget *table = ui->deletedTable;
    // From the bottom up, so that a removed row does not shift the ones still to be checked.
    for (int row = int(m_students.size()) - 1; row >= 0; --row)
        if (!staying.contains(deletion(m_students[std::size_t(row)]))) {
            table->removeRow(row);
            m_students.erase(m_students.begin() + row);
        }
    // With A and C shown and A, B, C coming, A matches, B goes in at row 1 before C, and C then
    // matches at row 2. Rows already there are not rebuilt.
    for (std::size_t row = 0; row < students.size(); ++row) {
        if (row < m_students.size() && deletion(m_students[row]) == deletion(students[row]))
            continue;
        const DeletedStudent &student = *m_students.insert(m_students.begin() + std::ptrdiff_t(row), students[row]);
        const QString cells[] = {QString::number(student.key), localTimeText(student.time), authorText(student.author),
                                 student.surname.value_or(QString()), student.name.value_or(QString()),
                                 student.group.value_or(QString())};
        table->insertRow(int(row));
        for (int column = 0; column < int(std::size(cells)); ++column)
            table->setItem(int(row), column, new QTableWidgetItem(cells[column]));
    }
    selectionChanged();
}

void DeletedWindow::selectionChanged()
{
    // A current cell can remain with nothing selected, so both are checked.
    const bool chosen = ui->deletedTable->currentRow() >= 0 && !ui->deletedTable->selectedItems().isEmpty();
    ui->undeleteButton->setEnabled(chosen);
    ui->eraseButton->setEnabled(chosen && m_mayErase);
}

void DeletedWindow::undeleteClick()
{
    const int row = ui->deletedTable->currentRow();
    if (row < 0 || row >= int(m_students.size()))
        return;
    // The key is copied because showDeleted() below may erase this entry.
    const qint64 key = m_students[std::size_t(row)].key;
    guarded([&] {
        TableDataSet &students = DataModule3->TInfSt;
        // Changes still pending are written first; if that throws, the deletion is left as it was.
        students.writePendingChanges();
        const Journal journal(DataModule3->ADOConnection1);
        const qint64 returned = journal.undelete(key);
        showDeleted(journal.deleted());
        // The list shows it at once, current, rather than when the live view next looks.
        students.reread();
        // The record is sought by the key undelete() gave back, which need not be the old one.
        students.locate(StudentRecord::keyField, QString::number(returned));
        showInformation(returnedText(key, returned));
    });
}

void DeletedWindow::eraseClick()
{
    const int row = ui->deletedTable->currentRow();
    if (row < 0 || row >= int(m_students.size()))
        return;
    const DeletedStudent student = m_students[std::size_t(row)];
    // A missing surname or name leaves a stray space, which trimmed() drops; with both missing the
    // name is empty.
    const QString name = QStringLiteral("%1 %2").arg(student.surname.value_or(QString()), student.name.value_or(QString())).trimmed();
    guarded([&] {
        if (eraseWithAct(this, student.key, name))
            showDeleted(Journal(DataModule3->ADOConnection1).deleted());
    });
}
