#pragma once

#include "records/engines/ChangeWatcher.h"
#include "records/yearend/StudentGroups.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class GroupsWindow;
}

// «Сервис» → «Перевод групп…»: the register's groups with their number of students and the new
// name each takes, the next course's proposed; «Перевести» renames them all at once, asking first
// about every group a new name would merge into; «В архив…» moves the chosen (graduating) group
// into the archive. The list follows the register: groups that other programs made or emptied join
// or leave it, the numbers of students change, and the new names typed and the chosen group stay.
class GroupsWindow : public QDialog {
    Q_OBJECT

public:
    explicit GroupsWindow(QWidget *parent = nullptr);
    ~GroupsWindow() override;

public Q_SLOTS:
    void moveClick();         // «Перевести»: every group with a new name renamed
    void archiveClick();      // «В архив…»: the chosen group's students, with the reason and date asked
    void selectionChanged();  // a group chosen, or none

private:
    // The list becomes the register's groups as they are now: a group that joins it with the new
    // name `newName` gives for it, one that stays with what it had.
    void showGroups(const std::function<QString(const QString &group)> &newName);
    std::vector<StudentGroups::Rename> renamesTyped() const;

    // The controls, from GroupsWindow.ui:
    //   groupsTable    the groups: name, students, «Новое название» (the one column edited)
    //   moveButton     «Перевести»: moveClick
    //   archiveButton  «В архив…»: archiveClick
    //   closeButton    «Закрыть»
    Ui::GroupsWindow *ui;
    std::vector<StudentGroups::Group> m_groups;  // as the rows show them
    std::unique_ptr<ChangeWatcher> m_watcher;
};
