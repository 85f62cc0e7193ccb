/*
 * Creates the controls first, then hands the window to FormSetup and to DataBindings, in that
 * order.
 */
#include "ui/Unit4.h"

#include "ui/DataBindings.h"
#include "ui/FormSetup.h"
#include "ui_Unit4.h"

TForm4 *Form4 = nullptr;

TForm4::TForm4(QWidget *parent) : QWidget(parent), ui(new Ui::TForm4)
{
    ui->setupUi(this);
    FormSetup::apply(this);
    DataBindings::resolve(this);
}

TForm4::~TForm4()
{
    delete ui;
}
