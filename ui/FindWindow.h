#pragma once

#include "records/dataset/TableDataSet.h"

#include <QDialog>

namespace Ui {
class FindWindow;
}

// The find window of «Сервис» → «Найти…»: makes current the next record of the list, as shown,
// that holds the text in any field, and says which field that is. It stays open beside the main
// window; Enter finds the next record, Escape closes it.
class FindWindow : public QDialog {
    Q_OBJECT

public:
    explicit FindWindow(QWidget *parent = nullptr);
    ~FindWindow() override;
    // Shown in front, the text selected for typing over.
    void showInFront();

public Q_SLOTS:
    void findNextClick();      // «Найти далее»: after the current record, on from the list's start
    void findPreviousClick();  // «Найти назад»: before the current record, on from the list's end
    void textChanged();        // nothing to find, nothing to press

private:
    void find(TableDataSet::Direction direction);
    void showResult(const QString &result);

    // The controls, from FindWindow.ui:
    //   textEdit            the text to find, captioned by textLabel «Найти:»
    //   findNextButton      «Найти далее», the default: findNextClick
    //   findPreviousButton  «Найти назад»: findPreviousClick
    //   resultLabel         the field that holds the text, and whether the search went round the list
    Ui::FindWindow *ui;
};
