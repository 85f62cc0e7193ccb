#pragma once

#include "records/QueryDataSet.h"
#include "report/ReportComponent.h"
#include "report/ReportDataSource.h"

#include <QMainWindow>

namespace Ui {
class TForm1;
}

// The main window: the list of students, search, filter by group, moves, delete, the summary
// panel of the current student.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Loads the questionnaire, whose template opens its own connection to the register (a file or
    // a server) first; throws when the register cannot be opened.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

public Q_SLOTS:
    void Button2Click();
    void Button3Click();
    void Button9Click();
    void Button7Click();
    void Button6Click();
    void Button8Click();
    void Button5Click();
    void Button1Click();
    void Button4Click();
    void Button11Click();
    void N1Click();
    void N2Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Ui::TForm1 *ui;

public:
    // The print command's query on the store's connection, which start-up hands it once the store
    // exists; the report data set over it; the questionnaire.
    QueryDataSet ADOQuery1;
    QueryDataSetSource frxDBDataset1;
    ReportComponent frxReport1;
};

extern TForm1 *Form1;
