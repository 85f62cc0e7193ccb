#include "ui/Unit1.h"

#include "exports/TableFile.h"
#include "records/dataset/FilterExpression.h"
#include "records/journal/Journal.h"
#include "records/engines/RegisterLocation.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"
#include "report/GroupList.h"
#include "records/Unit3.h"
#include "records/yearend/StudentArchive.h"
#include "ui/AboutWindow.h"
#include "ui/ArchiveReasonDialog.h"
#include "ui/ArchiveWindow.h"
#include "ui/DeletedWindow.h"
#include "ui/FindWindow.h"
#include "ui/FormSetup.h"
#include "ui/GroupsWindow.h"
#include "ui/HistoryWindow.h"
#include "ui/ImportTableWindow.h"
#include "ui/ListExportDialog.h"
#include "ui/Messages.h"
#include "ui/OrganizationWindow.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"
#include "ui/WaitCursor.h"
#include "ui/WorkProgressDialog.h"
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

// The group list of the main list as it is when the report is filled, in the paper and margins
// of the preview, its progress shown with «Отмена».
PreparedReport groupListOfTheList(const QPageLayout &layout)
{
    ListTemplate list = ListTemplate::groupList();
    list.pageLayout = layout;
    TableDataSet &table = DataModule3->TInfSt;
    table.awaitWholeTable();
    const auto holding = table.askingAboutCurrent();  // other programs' changes wait, as for the export
    WorkProgressDialog progress(QApplication::activeWindow(), list.title, QStringLiteral("Подготовка списка группы…"));
    return fillGroupList(list, table, listHeading(DataModule3->ADOConnection1, QDate::currentDate()), progress);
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
    connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, &TForm1::rereadAll);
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
        const WaitCursor::During waiting;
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

void TForm1::rereadAll()
{
    WorkProgressDialog progress(this, QStringLiteral("Обновление списка"), QStringLiteral("Чтение реестра заново…"));
    guarded([&] { DataModule3->TInfSt.reread(progress); });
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

void TForm1::exportListClick()
{
    guarded([&] {
        TableDataSet &table = DataModule3->TInfSt;
        table.writePendingChanges();  // what the list shows is what is written
        const QString path = ListExportDialog::chooseFile(this, m_lastExportFolder, QStringLiteral("Список студентов.xlsx"));
        if (path.isEmpty())
            return;
        table.awaitWholeTable();
        int replaced = 0;
        {
            // Other programs' changes wait until the file is written, so that the rows stay as listed.
            const auto holding = table.askingAboutCurrent();
            replaced = ListExportDialog::write(this, table, path);
        }
        ListExportDialog::tellWritten(path, table.recordCount(), replaced);
    });
}

void TForm1::importTableClick()
{
    guarded([&] {
        DataModule3->TInfSt.writePendingChanges();
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Импорт из таблицы"), ListExportDialog::registerFolder(),
            QStringLiteral("Таблицы (*.xlsx *.ods *.csv);;Все файлы (*)"));
        if (path.isEmpty())
            return;
        // What is new and what a probable duplicate is told against the whole register.
        DataModule3->TInfSt.awaitWholeTable();
        ImportTableWindow window(path, TableFile::read(path), this);
        window.exec();
    });
}

void TForm1::groupListClick()
{
    guarded([&] {
        DataModule3->TInfSt.writePendingChanges();
        groupList.showReport(this);
    });
}

void TForm1::findClick()
{
    if (!m_findWindow)
        m_findWindow = new FindWindow(this);
    m_findWindow->showInFront();
}

void TForm1::printQuestionnairesClick()
{
    guarded([&] {
        TableDataSet &table = DataModule3->TInfSt;
        table.awaitWholeTable();
        table.writePendingChanges();
        // The questionnaire's own report, with its paper and printer, filled from the list instead.
        TableViewSource shown(frxReport1.reportTemplate().dataSetName, table);
        frxReport1.setDataSet(&shown);
        const auto back = qScopeGuard([this] { frxReport1.setDataSet(&frxDBDataset1); });
        frxReport1.showReport(this);
    });
}

void TForm1::openRegisterClick()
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

namespace {

// The current student's key, once what was typed is written; empty, the user told why, when there
// is no current record.
QString writtenCurrentKey()
{
    TableDataSet &students = DataModule3->TInfSt;
    students.writePendingChanges();
    const QString key = students.fieldAsText(StudentRecord::keyField);
    if (key.isEmpty())
        showInformation(QStringLiteral("Нет текущей записи: выберите студента в списке"));
    return key;
}

}  // namespace

void TForm1::historyClick()
{
    guarded([&] {
        const TableDataSet &students = DataModule3->TInfSt;
        const QString key = writtenCurrentKey();
        if (key.isEmpty())
            return;
        const QString title = QStringLiteral("Запись %1: %2 %3")
                                  .arg(key, students.fieldAsText(surnameField), students.fieldAsText(QStringLiteral("ИмяСТ")))
                                  .trimmed();
        HistoryWindow window({title, DataModule3->ADOConnection1.shownTarget(), {}},
                             historyLines(Journal(DataModule3->ADOConnection1).history(key.toLongLong())), this);
        window.exec();
    });
}

void TForm1::deletedStudentsClick()
{
    guarded([&] {
        DataModule3->TInfSt.writePendingChanges();
        DeletedWindow window(Journal(DataModule3->ADOConnection1).deleted(), this);
        window.exec();
    });
}

void TForm1::organizationClick()
{
    guarded([&] {
        OrganizationWindow window(DataModule3->ADOConnection1, this);
        window.exec();
    });
}

void TForm1::moveGroupsClick()
{
    guarded([&] {
        DataModule3->TInfSt.writePendingChanges();
        GroupsWindow window(this);
        window.exec();
    });
}

void TForm1::archiveStudentClick()
{
    guarded([&] {
        TableDataSet &students = DataModule3->TInfSt;
        const QString key = writtenCurrentKey();
        if (key.isEmpty())
            return;
        const QString who = QStringLiteral("Студент: %1 %2 (код записи %3)")
                                .arg(students.fieldAsText(surnameField), students.fieldAsText(QStringLiteral("ИмяСТ")), key);
        ArchiveReasonDialog asked(who, this);
        if (asked.exec() != QDialog::Accepted)
            return;
        StudentArchive(DataModule3->ADOConnection1).archive(key.toLongLong(), asked.reason());
        // The list loses them at once, as after a deletion, rather than when the live view next looks.
        students.reread();
        students.leaveCurrentGone();
    });
}

void TForm1::archiveClick()
{
    guarded([&] {
        DataModule3->TInfSt.writePendingChanges();
        ArchiveWindow window(StudentArchive(DataModule3->ADOConnection1).students(), m_lastExportFolder, this);
        window.exec();
    });
}

void TForm1::aboutClick()
{
    AboutWindow window(DataModule3->ADOConnection1.shownTarget(), this);
    window.exec();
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
