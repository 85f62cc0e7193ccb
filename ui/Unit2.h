#pragma once

#include <QDialog>

namespace Ui {
class TForm2;
}

// The entry window: a new student's questionnaire on four pages, saved as a new record.
class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

public Q_SLOTS:
    void Button1Click();
    void Button2Click();

protected:
    // The window has neither a default nor a cancel button: Enter saves nothing and Escape
    // leaves the window open.
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Ui::TForm2 *ui;
};

extern TForm2 *Form2;
