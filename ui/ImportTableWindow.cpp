/*
 * Turns a sheet of a table file into new or completed student records, with the user deciding
 * which field each column fills. showSheet builds the preview and one field box per column from
 * m_sheet. showPlan then reads the boxes through columnFields and makes a plan checked against the
 * register, whose counts and refusals are displayed. Another sheet goes through showSheet again,
 * while a changed box only needs the widths and the plan renewed. loadClick renews the plan once
 * more and writes that one.
 */
#include "ui/ImportTableWindow.h"

#include "exports/TableFile.h"
#include "exports/TableImport.h"
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui_ImportTableWindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>

namespace {

constexpr int previewRows = 10;  // the sheet's rows shown below the heading

// Each item carries its field's index as data, and -1 stands for a column left out. Field 0 is not
// offered, as the loop starts at 1. A field that findData does not find gives -1, which std::max
// turns into item 0, so an unknown field is shown as not loaded.
QComboBox *fieldBox(int field, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItem(QStringLiteral("не загружать"), -1);
    for (int index = 1; index < int(StudentRecord::fields.size()); ++index)
        box->addItem(StudentRecord::caption(index), index);
    box->setCurrentIndex(std::max(0, box->findData(field)));
    return box;
}

// The list's filter that shows exactly the students of `keys`.
QString keysFilter(const std::vector<qint64> &keys)
{
    // Keys 5 and 9 give two comparisons of the key field, =5 and =9, joined by OR. An empty list
    // would give no comparison at all, so loadClick calls this only when students were added.
    QStringList comparisons;
    for (const qint64 key : keys)
        comparisons << StudentRecord::keyField + u'=' + QString::number(key);
    return comparisons.join(QStringLiteral(" OR "));
}

}  // namespace

ImportTableWindow::ImportTableWindow(const QString &path, SheetTable sheet, QWidget *parent)
    : QDialog(parent), ui(new Ui::ImportTableWindow), m_path(path), m_sheet(std::move(sheet))
{
    ui->setupUi(this);
    FormSetup::apply(this);
    ui->fileLabel->setText(QStringLiteral("Таблица: «%1»").arg(QFileInfo(path).fileName()));
    ui->fileLabel->adjustSize();
    ui->sheetBox->addItems(m_sheet.sheets);
    ui->sheetBox->setEnabled(m_sheet.sheets.size() > 1);
    ui->refusalsTable->setColumnWidth(0, 60);
    ui->refusalsTable->setColumnWidth(1, 220);
    ui->refusalsTable->horizontalHeader()->setStretchLastSection(true);
    ui->refusalsTable->verticalHeader()->hide();
    showSheet();
}

// The destructor is defined here because destroying m_plan needs the complete TableImport::Plan,
// which the header only declares. Deleting ui frees just the structure of pointers; the controls
// are the dialog's children and go with it.
ImportTableWindow::~ImportTableWindow()
{
    delete ui;
}

void ImportTableWindow::showSheet()
{
    ui->sheetBox->setCurrentIndex(m_sheet.sheet);
    const std::vector<QString> headings = TableImport::Plan::headings(m_sheet);
    const std::vector<int> fields = TableImport::Plan::matchedColumns(m_sheet);
    QTableWidget *table = ui->previewTable;
    table->clear();
    // The table owns the boxes, so the pointers to the previous sheet's boxes are dropped before
    // new ones are made. columnFields must see the current sheet's only.
    m_fieldBoxes.clear();
    table->setColumnCount(int(headings.size()));
    const int heading = TableImport::Plan::headingRow(m_sheet);
    // Rows below the heading, at most previewRows. With the heading at index 2 of 8 rows, min(10,
    // 8 - 2 - 1) gives 5. Without a heading row there is no preview, only the row of boxes.
    const int shown = heading < 0 ? 0 : std::min<int>(previewRows, int(m_sheet.rows.size()) - heading - 1);
    table->setRowCount(1 + shown);
    table->setVerticalHeaderItem(0, new QTableWidgetItem(QStringLiteral("Поле")));
    for (int column = 0; column < int(headings.size()); ++column) {
        table->setHorizontalHeaderItem(column, new QTableWidgetItem(headings[std::size_t(column)]));
        QComboBox *box = fieldBox(fields[std::size_t(column)], table);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setAccessibleName(QStringLiteral("Поле столбца «%1»").arg(headings[std::size_t(column)]));
        // activated is sent only when the user picks an item, so the choice fieldBox makes in code
        // does not start columnChanged.
        connect(box, &QComboBox::activated, this, &ImportTableWindow::columnChanged);
        table->setCellWidget(0, column, box);
        m_fieldBoxes.push_back(box);
    }
    for (int row = 1; row <= shown; ++row) {
        const SheetRow &cells = m_sheet.rows[std::size_t(heading + row)];
        // Numbered as in the sheet, counting from 1: with the heading at index 2, the first
        // preview row is index 3 and is labelled 4.
        table->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(heading + row + 1)));
        // A row may be shorter or longer than the headings: missing cells stay without an item,
        // surplus ones are not shown.
        for (int column = 0; column < int(cells.size()) && column < int(headings.size()); ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[std::size_t(column)].value_or(QString())));
    }
    // Both calls go through m_fieldBoxes, so they come after the loop that fills it.
    fitColumns();
    showPlan();
}

void ImportTableWindow::fitColumns()
{
    // Each column as wide as its values and the caption of its field, but not wider than a third of
    // the table: a long caption is shown whole in the box's list.
    QTableWidget *table = ui->previewTable;
    table->resizeColumnsToContents();
    for (int column = 0; column < int(m_fieldBoxes.size()); ++column) {
        const QComboBox *box = m_fieldBoxes[std::size_t(column)];
        const int caption = box->fontMetrics().horizontalAdvance(box->currentText()) + 40;
        // In a table 900 pixels wide the limit is 300: values 80 wide under a caption of 200 + 40
        // give 240, while a caption of 400 + 40 is cut to 300.
        table->setColumnWidth(column, std::min(std::max(table->columnWidth(column), caption), table->width() / 3));
    }
}

// The result is in column order, because showSheet adds the boxes from left to right; -1 marks a
// column that is not loaded.
std::vector<int> ImportTableWindow::columnFields() const
{
    std::vector<int> fields;
    for (const QComboBox *box : m_fieldBoxes)
        fields.push_back(box->currentData().toInt());
    return fields;
}

void ImportTableWindow::showPlan()
{
    // The plan is replaced as a whole rather than adjusted, so the counts and refusals below
    // belong to the boxes as they stand now.
    m_plan = std::make_unique<TableImport::Plan>(m_sheet, columnFields(), DataModule3->TInfSt, QString());
    ui->summaryLabel->setText(QStringLiteral("Новых студентов: %1; вероятных повторов: студентов реестра — %2, строк таблицы — %3")
                                  .arg(QString::number(m_plan->newCount()), QString::number(m_plan->registerDuplicateCount()),
                                       QString::number(m_plan->fileDuplicateCount())));
    ui->summaryLabel->adjustSize();
    ui->refusalsLabel->setText(
        QStringLiteral("Строки, которые не могут быть загружены: %1").arg(QString::number(m_plan->refusals().size())));
    ui->refusalsLabel->adjustSize();
    QTableWidget *refusals = ui->refusalsTable;
    // Setting the row count first also removes rows left from a longer list of refusals; the cells
    // that remain are replaced in the loop.
    refusals->setRowCount(int(m_plan->refusals().size()));
    for (int row = 0; row < refusals->rowCount(); ++row) {
        const TableImport::Refusal &refusal = m_plan->refusals()[std::size_t(row)];
        const QString cells[] = {QString::number(refusal.row), refusal.column, refusal.reason};
        for (int column = 0; column < int(std::size(cells)); ++column)
            refusals->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

void ImportTableWindow::sheetChosen()
{
    // A sheet that cannot be read leaves the one shown, and chosen, as it was.
    if (!guarded([&] {
            // m_sheet is assigned only once read has returned. If read throws, m_sheet.sheet is
            // still the old index, which the box is set back to below.
            m_sheet = TableFile::read(m_path, ui->sheetBox->currentIndex());
            showSheet();
        }))
        ui->sheetBox->setCurrentIndex(m_sheet.sheet);
}

void ImportTableWindow::columnChanged()
{
    guarded([&] {
        // The newly chosen caption may be wider or narrower than the last one, so the widths are
        // worked out again as well.
        fitColumns();
        showPlan();
    });
}

void ImportTableWindow::loadClick()
{
    guarded([&] {
        TableDataSet &students = DataModule3->TInfSt;
        // The user's own unsaved edits in the list go first, so that the plan made next is
        // compared with the register including them.
        students.writePendingChanges();
        // The plan was checked against the list as it was; another program may have changed it since.
        showPlan();
        // Skipping is what happens when neither of the other two buttons is checked.
        const TableImport::Duplicates duplicates = ui->addDuplicatesButton->isChecked()    ? TableImport::Duplicates::Add
                                                   : ui->fillDuplicatesButton->isChecked() ? TableImport::Duplicates::Fill
                                                                                           : TableImport::Duplicates::Skip;
        const TableImport::Written written = TableImport::write(DataModule3->ADOConnection1, students, *m_plan, duplicates,
                                                                ui->leaveOutRefusedBox->isChecked(), QFileInfo(m_path).fileName());
        // The list shows the students just added at once, rather than when the live view next looks.
        students.reread();
        // When rows were only filled in or skipped there are no added keys, and the list keeps the
        // filter it had.
        if (!written.addedKeys.empty())
            students.setFilter(keysFilter(written.addedKeys));
        showInformation(QStringLiteral("Добавлено: %1, дополнено: %2, пропущено: %3")
                            .arg(QString::number(written.added), QString::number(written.filled), QString::number(written.skipped)));
        // Reached only if nothing above threw, so a failed load leaves the window open with the
        // chosen fields intact.
        accept();
    });
}
