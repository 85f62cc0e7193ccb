#pragma once

#include <QWidget>

namespace Ui {
class TForm4;
}

// The details window: the current student's questionnaire fields, following the main window.
class TForm4 : public QWidget {
    Q_OBJECT

public:
    explicit TForm4(QWidget *parent = nullptr);
    ~TForm4() override;

private:
    Ui::TForm4 *ui;
};

extern TForm4 *Form4;
