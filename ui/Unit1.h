#pragma once

#include "records/Connection.h"

#include <QMainWindow>

namespace Ui {
class TForm1;
}

// The main window: the list of students, search, filter by group, moves, delete, the summary
// panel of the current student.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Opens the questionnaire template's own connection first; throws when the database file
    // cannot be opened.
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
    void Button11Click();
    void N1Click();
    void N2Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::TForm1 *ui;
    Connection m_templateConnection;  // "std": opened at creation, kept open, never used for data
};

extern TForm1 *Form1;
