/*
 * Copies one record's journal lines into a table and, on request, hands the same lines to the
 * report preview. The constructor fills the table once from m_lines. Printing goes back to m_lines
 * and m_heading and never reads the table.
 */
#include "ui/HistoryWindow.h"

#include "report/ReportComponent.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui_HistoryWindow.h"

#include <QHeaderView>

HistoryWindow::HistoryWindow(HistoryHeading heading, std::vector<HistoryLine> lines, QWidget *parent)
    : QDialog(parent), ui(new Ui::HistoryWindow), m_heading(std::move(heading)), m_lines(std::move(lines))
{
    ui->setupUi(this);
    FormSetup::apply(this);
    ui->recordLabel->setText(m_heading.title);
    ui->recordLabel->adjustSize();
    QTableWidget *table = ui->historyTable;
    // The printout's headings, so that the window and the paper name the columns alike.
    table->setColumnCount(int(historyHeadings.size()));
    table->setHorizontalHeaderLabels(QStringList(historyHeadings.begin(), historyHeadings.end()));
    table->setRowCount(int(m_lines.size()));
    // Reads m_lines rather than the parameter, which the initializer list has already moved from.
    for (int row = 0; row < int(m_lines.size()); ++row)
        for (int column = 0; column < int(historyHeadings.size()); ++column)
            table->setItem(row, column, new QTableWidgetItem(m_lines[std::size_t(row)].cells[std::size_t(column)]));
    const int widths[] = {120, 90, 130, 150, 170, 170};
    for (int column = 0; column < int(std::size(widths)); ++column)
        table->setColumnWidth(column, widths[column]);
    table->horizontalHeader()->setStretchLastSection(true);
    // Row heights depend on how the text wraps, so this comes after the column widths are set.
    table->resizeRowsToContents();
    if (table->rowCount() > 0)
        table->setCurrentCell(0, 0);
    table->setFocus();  // set here, not left to the window's activation, which may come late
}

HistoryWindow::~HistoryWindow()
{
    delete ui;
}

void HistoryWindow::printClick()
{
    // The date is set anew at each print, before the report is built. The callback reads the
    // window's own heading and lines for whatever page layout it is given.
    guarded([&] {
        m_heading.printed = QDate::currentDate();
        ReportComponent printout(QStringLiteral("history"), m_heading.title, historyPageLayout(),
                                 [this](const QPageLayout &layout) { return fillHistory(m_heading, m_lines, layout); });
        printout.showReport(this);
    });
}
