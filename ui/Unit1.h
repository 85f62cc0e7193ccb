#pragma once

#include "records/dataset/QueryDataSet.h"
#include "report/ReportComponent.h"
#include "report/ReportDataSource.h"

#include <QMainWindow>

namespace Ui {
class TForm1;
}
class FindWindow;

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
    void Button2Click();   // «Поиск»: go to a student with the surname typed in Edit1
    void Button3Click();   // «Отфильтровать по группе»: list only the group typed in Edit2
    void Button9Click();   // «<»: to the first record
    void Button7Click();   // «<<»: to the previous record
    void Button6Click();   // «>>»: to the next record
    void Button8Click();   // «>»: to the last record
    void Button5Click();   // «Удалить»: delete the current record after confirmation
    void Button1Click();   // «Больше»: show the details window beside this one
    void Button4Click();   // «Печать»: preview the current student's questionnaire, to print it
    void Button11Click();  // «Сохранить»: write the current record's pending changes
    void N1Click();        // menu «Создать»: the entry window for a new student, modally
    void N2Click();        // menu «Выход»: close this window, which ends the program
    void exportListClick();           // menu «Сервис» → «Экспорт списка…»: the list as shown to a spreadsheet file
    void importTableClick();          // menu «Сервис» → «Импорт из таблицы…»: students from a spreadsheet file
    void groupListClick();            // menu «Сервис» → «Список группы…»: the list as shown, printed group by group
    void findClick();                 // menu «Сервис» → «Найти…» (Ctrl+F): the find window, in front
    void printQuestionnairesClick();  // menu «Сервис» → «Печать анкет списка…»: every shown student's questionnaire
    void openRegisterClick();         // menu «Сервис» → «Открыть другой реестр…»: a chosen register in a new window
    void historyClick();              // menu «Сервис» → «История записи…»: the current student's journal
    void deletedStudentsClick();      // menu «Сервис» → «Удалённые студенты…»: the deleted, to bring back or destroy
    void organizationClick();         // menu «Сервис» → «Сведения об организации…»: the operator the acts name
    void moveGroupsClick();           // menu «Сервис» → «Перевод групп…»: groups renamed at once, or into the archive
    void archiveStudentClick();       // menu «Сервис» → «В архив…»: the current student, with the reason and date asked
    void archiveClick();              // menu «Сервис» → «Архив…»: the archived, to bring one back or print
    void aboutClick();                // menu «Сервис» → «О программе»: the version and the register
    void rereadAll();                 // F5: read the whole register again, for a change the live list missed
    // The live list's state, under the buttons: shown while it does not follow every change.
    void showListStatus(const QString &status);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The controls, from Unit1.ui; the buttons run the handlers above.
    //   Edit1     the surname «Поиск» (Button2) searches for
    //   Edit2     the group «Отфильтровать по группе» (Button3) filters by
    //   DBGrid1   the list: the rows of DataModule3.DSInfST's view, edited in place
    //   Button9 «<», Button7 «<<», Button11 «Сохранить», Button5 «Удалить», Button6 «>>»,
    //   Button8 «>», Button4 «Печать»: the row under the list
    //   listStatus  under that row: why the list does not follow other programs' changes, when it does not
    //   GroupBox1 «Информация о студенте»: the current student, edited in place; LabelN are captions
    //     DBEdit10  group
    //     DBEdit1   surname
    //     DBEdit2   first name
    //     DBEdit3   patronymic
    //     DBEdit4   date of birth
    //     DBEdit5   home phone
    //     DBEdit6   mobile phone
    //     DBEdit7   registered address
    //     DBEdit8   address in town
    //     DBEdit9   form of study (paid or state-funded)
    //     Button1   «Больше»
    //   DBNavigator1  hidden: moves and deletes for the buttons under the list
    //   MainMenu1 the menu bar: N1 «Создать», N2 «Выход», serviceMenu «Сервис» (what an office adds: one
    //   nameAction for each nameClick above)
    Ui::TForm1 *ui;
    FindWindow *m_findWindow = nullptr;  // made when first asked for
    QString m_lastExportFolder;          // where the list was exported to last; empty before

public:
    // The print command's query on the store's connection, which start-up hands it once the store
    // exists.
    QueryDataSet ADOQuery1;
    QueryDataSetSource frxDBDataset1;  // ADOQuery1's record as the questionnaire's data
    ReportComponent frxReport1;        // the questionnaire: its template, filling and preview
    ReportComponent groupList;         // the printed list of the students shown, group by group
};

extern TForm1 *Form1;
