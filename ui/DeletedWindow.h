#pragma once

#include "records/journal/Journal.h"

#include <QDialog>

#include <vector>

namespace Ui {
class DeletedWindow;
}

// «Сервис» → «Удалённые студенты…»: the students deleted from the register (when, who, surname,
// name, group), oldest first; «Восстановить» puts the chosen one back with its key and every value.
class DeletedWindow : public QDialog {
    Q_OBJECT

public:
    // `students` as the journal lists them.
    explicit DeletedWindow(std::vector<DeletedStudent> students, QWidget *parent = nullptr);
    ~DeletedWindow() override;

public Q_SLOTS:
    void undeleteClick();     // «Восстановить»: the chosen student back, made current in the list
    void selectionChanged();  // a student chosen, or none

private:
    void showDeleted(std::vector<DeletedStudent> students);

    // The controls, from DeletedWindow.ui:
    //   deletedTable    the deleted students
    //   undeleteButton  «Восстановить»: undeleteClick
    //   closeButton     «Закрыть»
    Ui::DeletedWindow *ui;
    std::vector<DeletedStudent> m_students;
};
