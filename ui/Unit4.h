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
    // The controls, from Unit4.ui. Every DBEdit shows and edits one field of the current student
    // through DataModule3.DSInfST; the Label beside it is its caption. PageControl1 holds the pages:
    //   TabSheet1 «Сведения о студенте»: the student
    //     DBEdit1   surname
    //     DBEdit2   first name
    //     DBEdit3   patronymic
    //     DBEdit4   date of birth
    //     DBEdit8   registered address
    //     DBEdit9   address in town
    //     DBEdit34  illnesses
    //     GroupBox1 «Иформация о семейном положении»
    //       DBEdit5   marital status
    //       DBEdit6   husband or wife
    //       DBEdit7   children
    //     GroupBox2 «Дополнительная информация»
    //       DBEdit10  where they lived before enrolling
    //       DBEdit11  whom they live with in town
    //       DBEdit12  school
    //       DBEdit13  form of study (paid or state-funded)
    //   TabSheet2 «Сведения о матери»
    //     DBEdit14  mother's surname
    //     DBEdit15  mother's first name
    //     DBEdit16  mother's patronymic
    //     DBEdit17  mother's year of birth
    //     DBEdit18  mother's education
    //     DBEdit19  mother's workplace
    //     DBEdit20  mother's job title
    //     GroupBox3 «Телефоны»
    //       DBEdit21  mother's home phone
    //       DBEdit22  mother's mobile phone
    //       DBEdit23  mother's work phone
    //   TabSheet3 «Сведения об отце»
    //     DBEdit24  father's surname
    //     DBEdit25  father's first name
    //     DBEdit33  father's patronymic
    //     DBEdit26  father's year of birth
    //     DBEdit27  father's education
    //     DBEdit28  father's workplace
    //     DBEdit29  father's job title
    //     GroupBox4 «Телефоны»
    //       DBEdit30  father's home phone
    //       DBEdit31  father's mobile phone
    //       DBEdit32  father's work phone
    //   TabSheet4 «Дополнительно»
    //     DBEdit35  community work
    //     DBEdit36  sports clubs
    //     DBEdit37  arts groups
    //   TabSheet5 «Информация об оплате»
    //     DBEdit38  tuition fee
    //     DBEdit39  amount paid
    //     DBEdit40  amount owed
    Ui::TForm4 *ui;
};

extern TForm4 *Form4;
