#pragma once

#include "report/HistoryPrintout.h"

#include <QDialog>

#include <vector>

namespace Ui {
class HistoryWindow;
}

// «Сервис» → «История записи…»: the journal of one record, newest first: when, who, what, the
// field, its value before and after; printed or saved as PDF through the report preview.
class HistoryWindow : public QDialog {
    Q_OBJECT

public:
    // `heading.title` names the record ("Запись 7: Иванова Анна"); the printout takes the date at printing.
    HistoryWindow(HistoryHeading heading, std::vector<HistoryLine> lines, QWidget *parent = nullptr);
    ~HistoryWindow() override;

public Q_SLOTS:
    void printClick();  // «Печать…»: the history in the preview, which prints it or saves it as PDF

private:
    // The controls, from HistoryWindow.ui:
    //   recordLabel   the record's key and name, captioning historyTable
    //   historyTable  the lines, newest first
    //   printButton   «Печать…»: printClick
    //   closeButton   «Закрыть»
    Ui::HistoryWindow *ui;
    HistoryHeading m_heading;
    std::vector<HistoryLine> m_lines;
};
