/*
 * Shows the archived students in a table that can be sorted and searched, and acts on them.
 * showArchived fills the rows, searchChanged hides those that do not match and selectionChanged
 * then sets the buttons, so a refill runs through all three. Actions on one student start from
 * chosenKey, while the export and the printed list read the archive anew and take the visible rows
 * through shownPlaces. The key text in KeyColumn ties a table row to its record, wherever sorting
 * has put the row.
 */
#include "ui/ArchiveWindow.h"

#include "records/engines/ActSchema.h"
#include "records/engines/ArchiveSchema.h"
#include "records/StudentRecord.h"
#include "records/TextMatching.h"
#include "records/UserFacingError.h"
#include "records/Unit3.h"
#include "report/GroupList.h"
#include "report/ReportDataSource.h"
#include "ui/ErasureDialog.h"
#include "ui/FormSetup.h"
#include "ui/ListExportDialog.h"
#include "ui/RegisterFollowing.h"
#include "ui/Messages.h"
#include "ui/Unit1.h"
#include "ui/WorkProgressDialog.h"
#include "ui_ArchiveWindow.h"

#include <QApplication>
#include <QCollator>
#include <QHash>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>

namespace {

// The values are the table's column positions; the widths set in the constructor follow the same
// order, and ReasonColumn, the last, takes the space left.
enum Column { KeyColumn, NameColumn, GroupColumn, DateColumn, ReasonColumn };

// A cell ordered by its sort text as Russian readers order it: case aside, numbers by their value
// (so that keys and dates, whose sort text is ГГГГ-ММ-ДД, go in their own order too).
class ArchiveItem : public QTableWidgetItem {
public:
    ArchiveItem(const QString &text, const QString &sortText) : QTableWidgetItem(text) { setData(Qt::UserRole, sortText); }

    bool operator<(const QTableWidgetItem &other) const override
    {
        // Built once and shared by the items, since a sort compares many pairs. In numeric mode
        // key 9 goes before 10. The year-first sort text puts 31.12.2023 before 01.02.2024, which
        // the shown texts would reverse.
        static const QCollator collator = [] {
            QCollator russian(QLocale(QLocale::Russian, QLocale::Russia));
            russian.setNumericMode(true);
            russian.setCaseSensitivity(Qt::CaseInsensitive);
            return russian;
        }();
        return collator.compare(data(Qt::UserRole).toString(), other.data(Qt::UserRole).toString()) < 0;
    }
};

// The archive read whole from the register, as the lists handed out read it.
class ArchiveTable : public TableDataSet {
public:
    ArchiveTable() : TableDataSet(QStringLiteral("archive"))
    {
        setConnection(&DataModule3->ADOConnection1);
        setTableName(ArchiveSchema::table);
        open();
    }
};

}  // namespace

ArchiveWindow::ArchiveWindow(std::vector<ArchivedStudent> students, QString &exportFolder, QWidget *parent)
    : QDialog(parent), m_mayErase(ActSchema::isKeeper(DataModule3->ADOConnection1)), ui(new Ui::ArchiveWindow),
      m_exportFolder(exportFolder)
{
    ui->setupUi(this);
    FormSetup::apply(this);
    const int widths[] = {50, 200, 80, 80};
    for (int column = 0; column < int(std::size(widths)); ++column)
        ui->archiveTable->setColumnWidth(column, widths[column]);
    ui->archiveTable->horizontalHeader()->setStretchLastSection(true);
    showArchived(std::move(students));
    ui->searchEdit->setFocus();
    // Set up last, so that the callback finds the controls made and the table filled.
    m_watcher = followRegister("Список архива", [this] { showArchived(StudentArchive(DataModule3->ADOConnection1).students()); });
}

ArchiveWindow::~ArchiveWindow()
{
    delete ui;
}

void ArchiveWindow::showArchived(std::vector<ArchivedStudent> students)
{
    QTableWidget *table = ui->archiveTable;
    // Both are taken before the refill, which replaces the items they are read from. A student
    // hidden by the search counts as not chosen and is not chosen again below.
    const std::optional<qint64> chosen = chosenKey();
    const int scrolled = table->verticalScrollBar()->value();
    // Rows filled while sorted would move under the filling; sorting again keeps the order chosen.
    table->setSortingEnabled(false);
    table->setRowCount(int(students.size()));
    for (int row = 0; row < int(students.size()); ++row) {
        const ArchivedStudent &student = students[std::size_t(row)];
        const QString key = QString::number(student.key);
        const QString name = student.fullName();
        const QString group = student.group.value_or(QString());
        table->setItem(row, KeyColumn, new ArchiveItem(key, key));
        table->setItem(row, NameColumn, new ArchiveItem(name, name));
        table->setItem(row, GroupColumn, new ArchiveItem(group, group));
        table->setItem(row, DateColumn, new ArchiveItem(student.date.toString(QStringLiteral("dd.MM.yyyy")),
                                                        student.date.toString(QStringLiteral("yyyy-MM-dd"))));
        table->setItem(row, ReasonColumn, new ArchiveItem(student.reason, student.reason));
    }
    table->setSortingEnabled(true);
    // The old current row may now hold another student. Without clearing it, a chosen student who
    // has left the archive would pass the choice, and the buttons' actions, to whoever took that
    // row.
    table->clearSelection();
    table->setCurrentItem(nullptr);
    // Sorting has just moved the rows, so the chosen student is looked for by key, not by the
    // place in `students`.
    for (int row = 0; chosen && row < table->rowCount(); ++row)
        if (table->item(row, KeyColumn)->text() == QString::number(*chosen))
            table->setCurrentCell(row, KeyColumn);
    // Comes after setCurrentCell, which may itself scroll the table to the chosen row.
    table->verticalScrollBar()->setValue(scrolled);
    // Hidden flags belong to row positions, not to students, so the search is applied again to the
    // new rows.
    searchChanged();
}

void ArchiveWindow::searchChanged()
{
    QTableWidget *table = ui->archiveTable;
    TextMatching::Finder finder(ui->searchEdit->text().trimmed());
    for (int row = 0; row < table->rowCount(); ++row) {
        bool found = false;
        // Compares the shown text, not the sort text: a date is matched as 31.12.2023, not as
        // 2023-12-31. One matching column is enough.
        for (int column = 0; column < table->columnCount() && !found; ++column)
            found = finder.isIn(table->item(row, column)->text());
        table->setRowHidden(row, !found);
    }
    // Hiding the current row leaves chosenKey without a value, so the buttons must be set again.
    selectionChanged();
}

std::optional<qint64> ArchiveWindow::chosenKey() const
{
    const int row = ui->archiveTable->currentRow();
    // A row can stay current while hidden by the search or no longer selected, so being current is
    // not enough.
    if (row < 0 || ui->archiveTable->isRowHidden(row) || ui->archiveTable->selectedItems().isEmpty())
        return std::nullopt;
    return ui->archiveTable->item(row, KeyColumn)->text().toLongLong();
}

std::vector<int> ArchiveWindow::shownPlaces(const TableDataSet &archive) const
{
    const int keyField = archive.fieldIndex(StudentRecord::keyField);
    // Maps each key's text to its place once, then the table is walked from the top. With keys 3
    // and 7 at places 0 and 1, and 7 shown above 3, the result is {1, 0}.
    QHash<QString, int> placeOfKey;
    for (int place = 0; place < archive.tableRecordCount(); ++place)
        placeOfKey.insert(archive.tableValue(place, keyField).value_or(QString()), place);
    const QTableWidget *table = ui->archiveTable;
    std::vector<int> places;
    for (int row = 0; row < table->rowCount(); ++row) {
        const auto found = placeOfKey.constFind(table->item(row, KeyColumn)->text());
        if (!table->isRowHidden(row) && found != placeOfKey.constEnd())
            places.push_back(*found);
    }
    return places;
}

void ArchiveWindow::selectionChanged()
{
    const bool chosen = chosenKey().has_value();
    ui->unarchiveButton->setEnabled(chosen);
    ui->questionnaireButton->setEnabled(chosen);
    ui->eraseButton->setEnabled(chosen && m_mayErase);
    bool anyShown = false;
    for (int row = 0; row < ui->archiveTable->rowCount() && !anyShown; ++row)
        anyShown = !ui->archiveTable->isRowHidden(row);
    // Handing out the list needs a visible row, not a chosen one.
    ui->exportButton->setEnabled(anyShown);
    ui->listButton->setEnabled(anyShown);
}

void ArchiveWindow::unarchiveClick()
{
    const std::optional<qint64> key = chosenKey();
    if (!key)
        return;
    guarded([&] {
        TableDataSet &students = DataModule3->TInfSt;
        // Changes still pending in the main list are written first; if that throws, the student
        // stays in the archive.
        students.writePendingChanges();
        const StudentArchive archive(DataModule3->ADOConnection1);
        archive.unarchive(*key);
        showArchived(archive.students());
        // The list shows them at once, current, rather than when the live view next looks.
        students.reread();
        students.locate(StudentRecord::keyField, QString::number(*key));
        showInformation(QStringLiteral("Студент с кодом %1 возвращён из архива").arg(*key));
    });
}

void ArchiveWindow::questionnaireClick()
{
    const std::optional<qint64> key = chosenKey();
    if (!key)
        return;
    guarded([&] {
        auto record = StudentArchive(DataModule3->ADOConnection1).record(*key);
        if (!record)
            throw UserFacingError(QStringLiteral("В архиве больше нет студента с кодом %1").arg(*key));
        // The questionnaire's own report, with its paper and printer, filled from the archive instead.
        ReportComponent &questionnaire = Form1->frxReport1;
        RecordSource archived(questionnaire.reportTemplate().dataSetName, std::move(*record));
        questionnaire.setDataSet(&archived);
        // Declared after `archived`, so it runs before that is destroyed, also when showReport
        // throws: the shared report goes back to the main list's data instead of pointing at a
        // dead object.
        const auto back = qScopeGuard([&] { questionnaire.setDataSet(&Form1->frxDBDataset1); });
        questionnaire.showReport(this);
    });
}

void ArchiveWindow::eraseClick()
{
    const std::optional<qint64> key = chosenKey();
    if (!key)
        return;
    const QString name = ui->archiveTable->item(ui->archiveTable->currentRow(), NameColumn)->text();
    guarded([&] {
        // Only a true result calls for reading the archive again; otherwise the table stays as it
        // is.
        if (eraseWithAct(this, *key, name))
            showArchived(StudentArchive(DataModule3->ADOConnection1).students());
    });
}

void ArchiveWindow::exportClick()
{
    guarded([&] {
        const QString path = ListExportDialog::chooseFile(this, m_exportFolder, QStringLiteral("Архив.xlsx"));
        if (path.isEmpty())
            return;
        const ArchiveTable archive;
        // Places are valid only for the read they were worked out from, so both arguments use the
        // same `archive`.
        const ListedRows shown(archive, shownPlaces(archive));
        // The file is written while the arguments are evaluated, before tellWritten runs.
        ListExportDialog::tellWritten(path, shown.count(), ListExportDialog::write(this, shown, path));
    });
}

void ArchiveWindow::listClick()
{
    guarded([&] {
        const ArchiveTable archive;
        const ListedRows shown(archive, shownPlaces(archive));
        const ListTemplate &archiveList = ListTemplate::archiveList();
        ReportComponent list(QStringLiteral("archiveList"), archiveList.title, archiveList.pageLayout, [&](const QPageLayout &layout) {
            // The layout passed in goes into a copy, because the template from archiveList() is
            // shared and const.
            ListTemplate paged = archiveList;
            paged.pageLayout = layout;
            WorkProgressDialog progress(QApplication::activeWindow(), paged.title, QStringLiteral("Подготовка списка архива…"));
            return fillGroupList(paged, shown, listHeading(DataModule3->ADOConnection1, QDate::currentDate()), progress);
        });
        list.showReport(this);
    });
}
