#include "ui/Unit1.h"

#include "records/StoreError.h"
#include "records/Unit3.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QCloseEvent>

TForm1 *Form1 = nullptr;

namespace {
const QString surnameField = QStringLiteral("ФамилияСТ");
}

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::TForm1), m_templateConnection(QStringLiteral("std"))
{
    try {
        m_templateConnection.open(QStringLiteral("БД Анкета.mdb"));
    } catch (const StoreError &e) {
        delete ui;
        throw DatabaseError(QStringLiteral("Error reading %1%2%3: %4")
                                .arg(QStringLiteral("std"), QStringLiteral("."), QStringLiteral("Connected"), e.message()));
    }
    ui->setupUi(this);
    FormSetup::apply(this);
    setFixedSize(sizeHint());
}

TForm1::~TForm1()
{
    delete ui;
}

void TForm1::Button2Click()
{
    guarded([&] {
        if (!DataModule3->TInfSt.locate(surnameField, ui->Edit1->text()))
            showInformation(QStringLiteral("Запись не найдена"));
    });
}

void TForm1::Button3Click()
{
    guarded([&] { DataModule3->TInfSt.setFilter(QStringLiteral("Группа=") + ui->Edit2->text()); });
}

void TForm1::Button9Click()
{
    guarded([&] { ui->DBNavigator1->btnClick(DBNavigator::Button::First); });
}

void TForm1::Button7Click()
{
    guarded([&] { ui->DBNavigator1->btnClick(DBNavigator::Button::Prior); });
}

void TForm1::Button6Click()
{
    guarded([&] { ui->DBNavigator1->btnClick(DBNavigator::Button::Next); });
}

void TForm1::Button8Click()
{
    guarded([&] { ui->DBNavigator1->btnClick(DBNavigator::Button::Last); });
}

void TForm1::Button5Click()
{
    guarded([&] { ui->DBNavigator1->btnClick(DBNavigator::Button::Delete); });
}

void TForm1::Button1Click()
{
    if (Form4->isMinimized())
        Form4->showNormal();
    Form4->show();
    Form4->raise();
    Form4->activateWindow();
}

void TForm1::Button11Click()
{
    guarded([&] { DataModule3->TInfSt.writePendingChanges(); });
}

void TForm1::N1Click()
{
    Form2->exec();
}

void TForm1::N2Click()
{
    close();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // What the user typed is written as a move would write it; if that fails the window stays.
    if (DataModule3 && !guarded([] { DataModule3->TInfSt.writePendingChanges(); })) {
        event->ignore();
        return;
    }
    event->accept();
    QApplication::quit();
}
