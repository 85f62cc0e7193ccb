#include "ui/GroupsWindow.h"

#include "records/Unit3.h"
#include "records/yearend/StudentArchive.h"
#include "ui/ArchiveReasonDialog.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui/RegisterFollowing.h"
#include "ui_GroupsWindow.h"

#include <QHeaderView>

#include <set>

namespace {

enum Column { NameColumn, StudentsColumn, NewNameColumn };

QTableWidgetItem *readOnlyItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The student list shows what was written at once, rather than when the live view next looks; a
// current student sent into the archive leaves it as after a deletion.
void showChangedList()
{
    DataModule3->TInfSt.reread();
    DataModule3->TInfSt.leaveCurrentGone();
}

// A group that joins the list when groups have moved on has moved on already.
QString noNewName(const QString &)
{
    return {};
}

}  // namespace

GroupsWindow::GroupsWindow(QWidget *parent) : QDialog(parent), ui(new Ui::GroupsWindow)
{
    ui->setupUi(this);
    FormSetup::apply(this);
    ui->groupsTable->setColumnWidth(NameColumn, 170);
    ui->groupsTable->setColumnWidth(StudentsColumn, 90);
    ui->groupsTable->horizontalHeader()->setStretchLastSection(true);
    try {
        showGroups(StudentGroups::nextCourseName);
    } catch (...) {
        delete ui;
        throw;
    }
    m_watcher = followRegister("Список групп", [this] { showGroups(noNewName); });
}

GroupsWindow::~GroupsWindow()
{
    delete ui;
}

void GroupsWindow::showGroups(const std::function<QString(const QString &group)> &newName)
{
    // Both lists are ordered by name: once the rows of groups that are gone are taken out, the
    // groups that joined go in where the lists differ, and every other row stays as it is, with
    // the new name typed for it, chosen or being typed into.
    std::vector<StudentGroups::Group> groups = StudentGroups::groups(DataModule3->ADOConnection1);
    std::set<QString> staying;
    for (const StudentGroups::Group &group : groups)
        staying.insert(group.name);
    QTableWidget *table = ui->groupsTable;
    for (int row = int(m_groups.size()) - 1; row >= 0; --row)
        if (!staying.contains(m_groups[std::size_t(row)].name)) {
            table->removeRow(row);
            m_groups.erase(m_groups.begin() + row);
        }
    for (std::size_t row = 0; row < groups.size(); ++row) {
        const StudentGroups::Group &group = groups[row];
        if (row >= m_groups.size() || m_groups[row].name != group.name) {
            m_groups.insert(m_groups.begin() + std::ptrdiff_t(row), group);
            table->insertRow(int(row));
            table->setItem(int(row), NameColumn, readOnlyItem(group.name));
            table->setItem(int(row), StudentsColumn, readOnlyItem(QString()));
            table->item(int(row), StudentsColumn)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(int(row), NewNameColumn, new QTableWidgetItem(newName(group.name)));
        }
        m_groups[row].students = group.students;
        table->item(int(row), StudentsColumn)->setText(QString::number(group.students));
    }
    selectionChanged();
}

std::vector<StudentGroups::Rename> GroupsWindow::renamesTyped() const
{
    std::vector<StudentGroups::Rename> renames;
    for (int row = 0; row < int(m_groups.size()); ++row) {
        const QTableWidgetItem *typed = ui->groupsTable->item(row, NewNameColumn);
        const QString to = typed ? typed->text().trimmed() : QString();
        const QString &from = m_groups[std::size_t(row)].name;
        if (!to.isEmpty() && to != from)
            renames.push_back({from, to});
    }
    return renames;
}

void GroupsWindow::selectionChanged()
{
    ui->archiveButton->setEnabled(ui->groupsTable->currentRow() >= 0 && !ui->groupsTable->selectedItems().isEmpty());
}

void GroupsWindow::moveClick()
{
    guarded([&] {
        const std::vector<StudentGroups::Rename> renames = renamesTyped();
        if (renames.empty()) {
            showInformation(QStringLiteral("Нечего переводить: в столбце «Новое название» нет нового названия ни для одной группы"));
            return;
        }
        const Connection &connection = DataModule3->ADOConnection1;
        DataModule3->TInfSt.writePendingChanges();
        const std::vector<StudentGroups::Merge> merges = StudentGroups::merges(connection, renames);
        for (const StudentGroups::Merge &merge : merges)
            if (!confirmMerge(StudentGroups::mergeQuestion(merge)))
                return;
        const qint64 moved = StudentGroups::rename(connection, renames, !merges.empty());
        showChangedList();
        // A group's name may now be another's (ПИ-21 became ПИ-31): every row is new.
        ui->groupsTable->setRowCount(0);
        m_groups.clear();
        showGroups(noNewName);
        showInformation(QStringLiteral("Групп переведено: %1, студентов: %2").arg(QString::number(renames.size()), QString::number(moved)));
    });
}

void GroupsWindow::archiveClick()
{
    const int row = ui->groupsTable->currentRow();
    if (row < 0 || row >= int(m_groups.size()))
        return;
    const StudentGroups::Group group = m_groups[std::size_t(row)];
    guarded([&] {
        ArchiveReasonDialog asked(QStringLiteral("Группа %1: %2").arg(group.name, StudentGroups::studentsText(group.students)), this);
        if (asked.exec() != QDialog::Accepted)
            return;
        DataModule3->TInfSt.writePendingChanges();
        const qint64 moved = StudentArchive(DataModule3->ADOConnection1).archiveGroup(group.name, asked.reason());
        showChangedList();
        showGroups(noNewName);
        showInformation(QStringLiteral("Группа %1 переведена в архив: %2").arg(group.name, StudentGroups::studentsText(moved)));
    });
}
