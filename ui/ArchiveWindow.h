#pragma once

#include "records/engines/ChangeWatcher.h"
#include "records/yearend/StudentArchive.h"

class TableDataSet;

#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class ArchiveWindow;
}

// «Сервис» → «Архив…»: the students who left the current list (key, full name, group, date,
// reason), ordered by the column whose heading is clicked and narrowed to those with the text typed
// in any column; «Вернуть из архива» puts the chosen one back into the list, current, with their
// key and every value; «Анкета» previews their questionnaire as the list's «Печать» does;
// «Экспорт…» and «Список группы…» hand out the students shown, in the order shown, as the main
// window's «Сервис» hands out the list, with the day and the reason each left it; «Уничтожить…»
// erases the chosen one with an act, as the deleted students' list does. The list follows
// the register, keeping the search, the order and the chosen student.
class ArchiveWindow : public QDialog {
    Q_OBJECT

public:
    // `students` as the archive lists them; the export's dialog starts in `exportFolder`, where the
    // lists were exported to last, which it sets.
    ArchiveWindow(std::vector<ArchivedStudent> students, QString &exportFolder, QWidget *parent = nullptr);
    ~ArchiveWindow() override;

public Q_SLOTS:
    void searchChanged();      // only the rows holding the typed text stay shown
    void unarchiveClick();     // «Вернуть из архива»
    void questionnaireClick();  // «Анкета»
    void exportClick();        // «Экспорт…»: the students shown to a spreadsheet file
    void listClick();          // «Список группы…»: the students shown, printed group by group
    void eraseClick();         // «Уничтожить…»: the chosen student's data destroyed, with an act
    void selectionChanged();   // a student chosen, or none

private:
    void showArchived(std::vector<ArchivedStudent> students);
    // The key of the chosen student shown; none when no shown row is chosen.
    std::optional<qint64> chosenKey() const;
    // The places in `archive`, the archive read whole, of the students shown, in the order shown;
    // one returned from it meanwhile is left out.
    std::vector<int> shownPlaces(const TableDataSet &archive) const;

    // Whether this session may erase (ActSchema::isKeeper); asked before the controls are made, so
    // that a failure to ask leaves nothing made.
    const bool m_mayErase;

    // The controls, from ArchiveWindow.ui:
    //   searchEdit           the text searched for, captioned by searchLabel
    //   archiveTable         the archived students, sorted by a click on a heading
    //   unarchiveButton      «Вернуть из архива»: unarchiveClick
    //   questionnaireButton  «Анкета»: questionnaireClick
    //   exportButton         «Экспорт…»: exportClick
    //   listButton           «Список группы…»: listClick
    //   eraseButton          «Уничтожить…»: eraseClick, for who may erase
    //   closeButton          «Закрыть»
    Ui::ArchiveWindow *ui;
    QString &m_exportFolder;
    std::unique_ptr<ChangeWatcher> m_watcher;
};
