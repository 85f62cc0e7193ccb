#include "ui/Unit1.h"

#include "exports/ListExport.h"
#include "records/dataset/FilterExpression.h"
#include "records/journal/Journal.h"
#include "records/engines/RegisterLocation.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"
#include "report/GroupList.h"
#include "records/Unit3.h"
#include "ui/DeletedWindow.h"
#include "ui/FindWindow.h"
#include "ui/FormSetup.h"
#include "ui/HistoryWindow.h"
#include "ui/Messages.h"
#include "ui/OrganizationWindow.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QShortcut>

#include <optional>

TForm1 *Form1 = nullptr;

namespace {

const QString surnameField = QStringLiteral("ФамилияСТ");

// The key goes into the query's text, so it must be nothing but an integer: no text of a record
// can then change the query.
qint64 checkedKey(const QString &key)
{
    if (key.isEmpty())
        throw DataSetError(QStringLiteral("Нечего печатать: нет текущей записи, записанной в базу данных"));
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]{1,18}$"));
    if (!integer.match(key).hasMatch())
        throw DataSetError(QStringLiteral("Код записи «%1» не является целым числом; анкета не печатается").arg(key));
    return key.toLongLong();
}

// The filter for the text of the group box: "Группа=" and the text as typed. Two texts that would
// otherwise lead nowhere mean what the user plainly wants: an empty one shows the whole list again,
// and one that forms no valid expression and holds no quote is the group's name.
QString groupFilter(const QString &typed, const TableDataSet &table)
{
    if (typed.isEmpty())
        return QString();
    const QString expression = QStringLiteral("Группа=") + typed;
    if (typed.contains(u'\''))
        return expression;
    try {
        table.parseFilter(expression);
        return expression;
    } catch (const FilterError &) {
        return QStringLiteral("Группа='") + typed + u'\'';
    }
}

// The export's save dialog, Excel first as the default. A name without one of the formats'
// extensions gets the chosen filter's; an empty text when the user cancels.
QString chooseExportFile(QWidget *parent)
{
    using ListExport::Format;
    const std::array<std::pair<Format, QString>, 3> filters{{
        {Format::Xlsx, QStringLiteral("Книга Excel (*.xlsx)")},
        {Format::Ods, QStringLiteral("Электронная таблица OpenDocument (*.ods)")},
        {Format::Csv, QStringLiteral("Текст CSV, поля через «;» (*.csv)")},
    }};
    QStringList names;
    for (const auto &filter : filters)
        names << filter.second;
    QString selected = names[0];
    QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Экспорт списка"),
                                                QStringLiteral("Список студентов.xlsx"), names.join(QStringLiteral(";;")),
                                                &selected);
    if (!path.isEmpty() && !ListExport::formatOfFile(path))
        path += u'.' + ListExport::extension(filters[std::size_t(std::max(0, int(names.indexOf(selected))))].first);
    return path;
}

// The group list of the main list as it is when the report is filled, in the paper and margins
// of the preview.
PreparedReport groupListOfTheList(const QPageLayout &layout)
{
    ListTemplate list = ListTemplate::groupList();
    list.pageLayout = layout;
    return fillGroupList(list, DataModule3->TInfSt, QDate::currentDate());
}

}  // namespace

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::TForm1),
      ADOQuery1(QStringLiteral("ADOQuery1")),
      frxDBDataset1(QStringLiteral("frxDBDataset1")),
      frxReport1(QStringLiteral("frxReport1"), ReportTemplate::questionnaire()),
      groupList(QStringLiteral("groupList"), ListTemplate::groupList().title, ListTemplate::groupList().pageLayout,
                groupListOfTheList)
{
    try {
        frxReport1.connectTemplate(RegisterLocation::target());
    } catch (...) {
        delete ui;
        throw;
    }
    frxDBDataset1.setDataSet(&ADOQuery1);
    frxReport1.setDataSet(&frxDBDataset1);
    ui->setupUi(this);
    FormSetup::apply(this);
    FormSetup::keepBorderFixed(this, sizeHint());
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, &TForm1::RereadAll);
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
    guarded([&] {
        TableDataSet &table = DataModule3->TInfSt;
        table.setFilter(groupFilter(ui->Edit2->text(), table));
    });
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
    FormSetup::bringToFront(Form4);
}

void TForm1::Button4Click()
{
    guarded([&] {
        ADOQuery1.close();
        ADOQuery1.setSql(QString());
        const QString key = DataModule3->TInfSt.fieldAsText(StudentRecord::keyField);
        ADOQuery1.setSql(StudentRecord::selectByKey(checkedKey(key)));
        ADOQuery1.open();
        frxReport1.showReport(this);
    });
}

void TForm1::Button11Click()
{
    // The explicit save: after a conflict, the one action that writes over without a question.
    guarded([&] { DataModule3->TInfSt.save(); });
}

void TForm1::RereadAll()
{
    guarded([&] { DataModule3->TInfSt.reread(); });
}

void TForm1::showListStatus(const QString &status)
{
    ui->listStatus->setText(status);
    ui->listStatus->setVisible(!status.isEmpty());
}

void TForm1::N1Click()
{
    Form2->exec();
}

void TForm1::N2Click()
{
    close();
}

void TForm1::N4Click()
{
    guarded([&] {
        TableDataSet &table = DataModule3->TInfSt;
        table.writePendingChanges();  // what the list shows is what is written
        const QString path = chooseExportFile(this);
        if (path.isEmpty())
            return;
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            ListExport::write(table, path, *ListExport::formatOfFile(path));
        }
        showInformation(QStringLiteral("Список записан в «%1»: студентов %2").arg(path, QString::number(table.recordCount())));
    });
}

void TForm1::N5Click()
{
    guarded([&] {
        DataModule3->TInfSt.writePendingChanges();
        groupList.showReport(this);
    });
}

void TForm1::N6Click()
{
    if (!m_findWindow)
        m_findWindow = new FindWindow(this);
    m_findWindow->showInFront();
}

void TForm1::N7Click()
{
    guarded([&] {
        TableDataSet &table = DataModule3->TInfSt;
        table.writePendingChanges();
        // The questionnaire's own report, with its paper and printer, filled from the list instead.
        TableViewSource shown(frxReport1.reportTemplate().dataSetName, table);
        frxReport1.setDataSet(&shown);
        const auto back = qScopeGuard([this] { frxReport1.setDataSet(&frxDBDataset1); });
        frxReport1.showReport(this);
    });
}

void TForm1::N8Click()
{
    guarded([&] {
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Открыть другой реестр"), QDir::currentPath(),
            QStringLiteral("Реестры (*.mdb *.sqlite *.sqlite3 *.db);;Все файлы (*)"));
        if (file.isEmpty())
            return;
        // In a program of its own, as document programs open another document: it checks the file as
        // at start-up, and this window and its register stay as they are.
        const QString program = QCoreApplication::applicationFilePath();
        if (!QProcess::startDetached(program, {file}))
            throw UserFacingError(
                QStringLiteral("Не удаётся запустить «%1», чтобы открыть реестр «%2»").arg(program, file));
    });
}

void TForm1::N9Click()
{
    guarded([&] {
        TableDataSet &students = DataModule3->TInfSt;
        students.writePendingChanges();
        const QString key = students.fieldAsText(StudentRecord::keyField);
        if (key.isEmpty()) {
            showInformation(QStringLiteral("Нет текущей записи: выберите студента в списке"));
            return;
        }
        const QString title = QStringLiteral("Запись %1: %2 %3")
                                  .arg(key, students.fieldAsText(surnameField), students.fieldAsText(QStringLiteral("ИмяСТ")))
                                  .trimmed();
        HistoryWindow window({title, DataModule3->ADOConnection1.shownTarget(), {}},
                             historyLines(Journal(DataModule3->ADOConnection1).history(key.toLongLong())), this);
        window.exec();
    });
}

void TForm1::N10Click()
{
    guarded([&] {
        DataModule3->TInfSt.writePendingChanges();
        DeletedWindow window(Journal(DataModule3->ADOConnection1).deleted(), this);
        window.exec();
    });
}

void TForm1::N11Click()
{
    guarded([&] {
        OrganizationWindow window(DataModule3->ADOConnection1, this);
        window.exec();
    });
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Restored while a modal window (the entry window) is minimised, this window would take no input
    // with nothing to show why: the modal window comes back with it.
    QWidget *modal = QApplication::activeModalWidget();
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && modal && modal != this &&
        modal->isMinimized())
        FormSetup::bringToFront(modal);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // What the user typed is written as a move would write it. When that fails the user is told why
    // and chooses: keep the window to mend the cause, or leave without the change. Going back to a
    // record in conflict keeps the window.
    bool withdrawn = false;
    const std::optional<QString> failure =
        DataModule3 ? failureOf([&] { withdrawn = isWithdrawnIn([] { DataModule3->TInfSt.writePendingChanges(); }); })
                    : std::nullopt;
    if (withdrawn || (failure && !confirmCloseDiscarding(*failure))) {
        event->ignore();
        return;
    }
    event->accept();
    QApplication::quit();
}
