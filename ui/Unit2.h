#pragma once

#include <QDialog>

class TableDataSet;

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
    void Button1Click();  // «Сохранить»: add a new student from every input (asking first about one the
                          // register probably holds already), confirm, empty the inputs
    void Button2Click();  // «Отмена»: close the window; the inputs keep their text

protected:
    // The window has neither a default nor a cancel button: Enter saves nothing and Escape
    // leaves the window open.
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Unless the register probably holds the student of the inputs already, or the user chooses
    // to add them all the same, nothing is saved.
    bool isNewOrConfirmed(TableDataSet &table) const;

    // The controls, from Unit2.ui. Every Edit is an unbound input for one field of the new student
    // (entryOrder in Unit2.cpp names the field); the Label beside it is its caption.
    // PageControl1 holds the pages:
    //   TabSheet1 «Информация о студенте»: the student
    //     GroupBox8 «Сведения о студенте»
    //       GroupBox9 «Телефоны»
    //         Edit14    mobile phone
    //         Edit15    home phone
    //       Edit1     surname
    //       Edit2     first name
    //       Edit3     patronymic
    //       Edit4     date of birth
    //       Edit5     marital status
    //       Edit6     husband or wife
    //       Edit7     children
    //       Edit8     where they lived before enrolling
    //       Edit9     registered address
    //       Edit10    address in town
    //       Edit11    school
    //       Edit12    whom they live with in town
    //       Edit13    form of study (paid or state-funded)
    //       Edit43    group
    //   TabSheet2 «Сведения о родителях студента»
    //     GroupBox1 «Сведения о матери»
    //       GroupBox3, no caption: her name and details
    //         Edit16    mother's surname
    //         Edit17    mother's first name
    //         Edit18    mother's patronymic
    //         Edit19    mother's year of birth
    //         Edit20    mother's education
    //         Edit21    mother's workplace
    //         Edit22    mother's job title
    //       GroupBox4 «Телефоны»
    //         Edit23    mother's mobile phone
    //         Edit24    mother's home phone
    //         Edit25    mother's work phone
    //     GroupBox2 «Сведения об отце»
    //       GroupBox5, no caption: his name and details
    //         Edit26    father's surname
    //         Edit27    father's first name
    //         Edit28    father's patronymic
    //         Edit29    father's year of birth
    //         Edit30    father's education
    //         Edit31    father's workplace
    //         Edit32    father's job title
    //       GroupBox6 «Телефоны»
    //         Edit33    father's mobile phone
    //         Edit34    father's home phone
    //         Edit35    father's work phone
    //   TabSheet3 «Дополнительно»
    //     GroupBox7, no caption
    //       Edit37    community work
    //       Edit38    sports clubs
    //       Edit39    arts groups
    //     Edit36    illnesses
    //   TabSheet4 «Информация об оплате»
    //     Edit40    tuition fee
    //     Edit41    amount owed
    //     Edit42    amount paid
    //   Button1   «Сохранить»: Button1Click
    //   Button2   «Отмена»: Button2Click
    Ui::TForm2 *ui;
};

extern TForm2 *Form2;
