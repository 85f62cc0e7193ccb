#pragma once

#include "exports/SheetTable.h"

#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class ImportTableWindow;
}
class QComboBox;
namespace TableImport {
class Plan;
}

// «Сервис» → «Импорт из таблицы…»: a sheet's first rows with the field each column goes to (as
// matched from its heading, changeable), what loading would bring (new students, probable
// duplicates, refused rows), the choice for duplicates, and «Загрузить», which writes it all in one
// transaction and shows the students just added as the list's filter result.
class ImportTableWindow : public QDialog {
    Q_OBJECT

public:
    // `sheet` is the first sheet of the file at `path`, read already.
    ImportTableWindow(const QString &path, SheetTable sheet, QWidget *parent = nullptr);
    ~ImportTableWindow() override;

public Q_SLOTS:
    void sheetChosen();     // another sheet of the workbook: read and shown with its own mapping
    void columnChanged();   // a column set to another field or to «не загружать»
    void loadClick();       // «Загрузить»: written, the summary shown, the added students listed

private:
    void showSheet();
    void fitColumns();
    void showPlan();
    std::vector<int> columnFields() const;

    // The controls, from ImportTableWindow.ui:
    //   fileLabel        the file's name
    //   sheetBox         the workbook's sheets: sheetChosen (enabled when there are several)
    //   previewTable     row 0: a field box per column (columnChanged); then the sheet's first rows
    //   summaryLabel     how many new students, duplicates of the register and of the file
    //   refusalsTable    every refused row: its number, column and reason
    //   skipDuplicatesButton, addDuplicatesButton, fillDuplicatesButton  what is done with duplicates
    //   leaveOutRefusedBox  load the rest when some rows are refused
    //   loadButton       «Загрузить»: loadClick;  closeButton «Закрыть»
    Ui::ImportTableWindow *ui;
    QString m_path;
    SheetTable m_sheet;
    std::vector<QComboBox *> m_fieldBoxes;  // one per column, in previewTable's first row
    std::unique_ptr<TableImport::Plan> m_plan;
};
