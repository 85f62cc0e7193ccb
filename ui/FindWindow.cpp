/*
 * Searches the shared student table in either direction and tells where the text was found. Both
 * buttons end in find(), which reads the text box afresh each time, leaves the search to
 * TableDataSet::find and puts the field's caption in the result label. No search state is kept
 * here between clicks.
 */
#include "ui/FindWindow.h"

#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui/WaitCursor.h"
#include "ui/WorkProgressDialog.h"
#include "ui_FindWindow.h"

FindWindow::FindWindow(QWidget *parent) : QDialog(parent), ui(new Ui::FindWindow)
{
    ui->setupUi(this);
    FormSetup::apply(this);
}

FindWindow::~FindWindow()
{
    delete ui;
}

void FindWindow::showInFront()
{
    FormSetup::bringToFront(this);
    ui->textEdit->setFocus();
    ui->textEdit->selectAll();
}

void FindWindow::findNextClick()
{
    find(TableDataSet::Direction::Forward);
}

void FindWindow::findPreviousClick()
{
    find(TableDataSet::Direction::Backward);
}

void FindWindow::textChanged()
{
    // The text is not trimmed, here or in find(): a single space counts as something to find.
    const bool anything = !ui->textEdit->text().isEmpty();
    ui->findNextButton->setEnabled(anything);
    ui->findPreviousButton->setEnabled(anything);
}

void FindWindow::find(TableDataSet::Direction direction)
{
    // Cleared before the search, so that a search that fails or finds nothing does not leave the
    // former result standing.
    showResult({});
    guarded([&] {
        TableDataSet &table = DataModule3->TInfSt;
        // Declared outside the inner block, whose end removes the wait cursor and the progress
        // dialog before any message is shown.
        std::optional<TableDataSet::Found> found;
        {
            const WaitCursor::During waiting;
            WorkProgressDialog progress(this, windowTitle(), QStringLiteral("Поиск «%1»…").arg(ui->textEdit->text()));
            found = table.find(ui->textEdit->text(), direction, progress);
        }
        if (!found) {
            showInformation(QStringLiteral("Запись не найдена"));
            return;
        }
        QString result = QStringLiteral("Найдено в поле «%1»").arg(StudentRecord::captionOf(table.fieldName(found->field)));
        if (found->wrapped)
            result += direction == TableDataSet::Direction::Forward
                ? QStringLiteral("\nПоиск дошёл до конца списка и продолжен с начала")
                : QStringLiteral("\nПоиск дошёл до начала списка и продолжен с конца");
        showResult(result);
    });
}

void FindWindow::showResult(const QString &result)
{
    ui->resultLabel->setText(result);
    // The text may be empty, one line or two when the search wrapped, so the label is sized anew
    // each time.
    ui->resultLabel->adjustSize();
    // The label's name says what it is; its description is what a screen reader reads out, and
    // setting it tells the screen reader that it changed.
    ui->resultLabel->setAccessibleDescription(result);
}
