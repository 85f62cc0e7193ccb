#pragma once

#include "records/journal/Journal.h"

#include <QDialog>

#include <vector>

namespace Ui {
class DeletedWindow;
}

// «Сервис» → «Удалённые студенты…»: the students deleted from the register (when, who, surname,
// name, group), oldest first; «Восстановить» puts the chosen one back with its key and every value,
// «Уничтожить…» destroys its data with an act, for the register's keeper (ActSchema::isKeeper).
class DeletedWindow : public QDialog {
    Q_OBJECT

public:
    // `students` as the journal lists them.
    explicit DeletedWindow(std::vector<DeletedStudent> students, QWidget *parent = nullptr);
    ~DeletedWindow() override;

public Q_SLOTS:
    void undeleteClick();     // «Восстановить»: the chosen student back, made current in the list
    void selectionChanged();  // a student chosen, or none
    // «Уничтожить…»: the reason and who destroys asked, the act's file chosen, the erase confirmed;
    // then the chosen student's data destroyed and its act written, as anketa-db erase does.
    void eraseClick();

private:
    void showDeleted(std::vector<DeletedStudent> students);

    // The controls, from DeletedWindow.ui:
    //   deletedTable    the deleted students
    //   undeleteButton  «Восстановить»: undeleteClick
    //   closeButton     «Закрыть»
    //   eraseButton     «Уничтожить…»: eraseClick
    Ui::DeletedWindow *ui;
    std::vector<DeletedStudent> m_students;
    bool m_mayErase = false;
};
