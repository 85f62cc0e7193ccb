#pragma once

#include <QDialog>

namespace Ui {
class AboutWindow;
}

// «Сервис» → «О программе»: the program's version, the register this window works on and where
// the help is.
class AboutWindow : public QDialog {
    Q_OBJECT

public:
    // `registerShown`: the register as the printouts name it (a file's path, or a server's address
    // without its password).
    explicit AboutWindow(const QString &registerShown, QWidget *parent = nullptr);
    ~AboutWindow() override;

private:
    // The controls, from AboutWindow.ui:
    //   nameLabel      the program's name
    //   versionLabel   its version, the build's
    //   registerEdit   the register, to read or copy; captioned by registerLabel
    //   helpLabel      where the help is
    //   closeButton    «Закрыть», the default
    Ui::AboutWindow *ui;
};
