#pragma once

#include "records/engines/ChangeWatcher.h"
#include "records/journal/Journal.h"

#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class DeletedWindow;
}

// «Сервис» → «Удалённые студенты…»: the students deleted from the register (key, when, who,
// surname, name, group), oldest first; «Восстановить» puts the chosen one back with its key and
// every value, «Уничтожить…» destroys its data with an act, for the register's keeper
// (ActSchema::isKeeper). The list follows the register: students brought back or destroyed
// elsewhere leave it, those deleted elsewhere join it, and the chosen student stays chosen.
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
    // The list becomes `students`: rows of students no longer in it go, new ones come in at their
    // place, and the others stay as they are, chosen or not.
    void showDeleted(std::vector<DeletedStudent> students);

    // Whether this session may erase (ActSchema::isKeeper); asked before the controls are made, so
    // that a failure to ask leaves nothing made.
    const bool m_mayErase;

    // The controls, from DeletedWindow.ui:
    //   deletedTable    the deleted students
    //   undeleteButton  «Восстановить»: undeleteClick
    //   closeButton     «Закрыть»
    //   eraseButton     «Уничтожить…»: eraseClick
    Ui::DeletedWindow *ui;
    std::vector<DeletedStudent> m_students;
    std::unique_ptr<ChangeWatcher> m_watcher;
};
