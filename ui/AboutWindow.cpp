/*
 * Fills its controls once, at construction, from the build's version and the register text the
 * caller passes.
 */
#include "ui/AboutWindow.h"

#include "ui/FormSetup.h"
#include "ui_AboutWindow.h"

AboutWindow::AboutWindow(const QString &registerShown, QWidget *parent) : QDialog(parent), ui(new Ui::AboutWindow)
{
    ui->setupUi(this);
    ui->versionLabel->setText(QStringLiteral("Версия %1").arg(QStringLiteral(ANKETA_VERSION)));
    ui->registerEdit->setText(registerShown);
    // A path longer than the box shows its start.
    ui->registerEdit->setCursorPosition(0);
    FormSetup::apply(this);
}

AboutWindow::~AboutWindow()
{
    delete ui;
}
