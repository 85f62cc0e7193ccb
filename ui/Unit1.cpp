#include "ui/Unit1.h"

#include "exports/ListExport.h"
#include "exports/TableFile.h"
#include "records/dataset/FilterExpression.h"
#include "records/journal/Journal.h"
#include "records/engines/RegisterLocation.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"
#include "report/GroupList.h"
#include "records/Unit3.h"
#include "records/yearend/StudentArchive.h"
#include "ui/ArchiveReasonDialog.h"
#include "ui/ArchiveWindow.h"
#include "ui/DeletedWindow.h"
#include "ui/FindWindow.h"
#include "ui/FormSetup.h"
#include "ui/GroupsWindow.h"
#include "ui/HistoryWindow.h"
#include "ui/ImportTableWindow.h"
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
#include <QStandardPaths>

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

// Where the export's save dialog starts: the folder chosen last, else the register's own (a
// server's register has none: the documents folder).
QString exportFolder(const QString &chosenLast)
{
    if (!chosenLast.isEmpty())
        return chosenLast;
    const QString registerFile = DataModule3->ADOConnection1.filePath();
    return registerFile.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                  : QFileInfo(registerFile).absolutePath();
}

// The export's save dialog, Excel first as the default. The dialog itself gives a name without
// an extension the chosen filter's, so that its question about replacing a file is about the name
// written.
class ExportFileDialog : public QFileDialog {
public:
    ExportFileDialog(QWidget *parent, const QString &folder) : QFileDialog(parent, QStringLiteral("Экспорт списка"), folder)
    {
        setObjectName(QStringLiteral("ExportFileDialog"));
        setAcceptMode(QFileDialog::AcceptSave);
        setNameFilters(names());
        selectFile(QStringLiteral("Список студентов.xlsx"));
    }

    void accept() override
    {
        const qsizetype chosen = names().indexOf(selectedNameFilter());
        setDefaultSuffix(ListExport::extension(formats[std::size_t(std::max<qsizetype>(0, chosen))].first));
        QFileDialog::accept();
    }

private:
    static constexpr std::array<std::pair<ListExport::Format, const char16_t *>, 3> formats{{
        {ListExport::Format::Xlsx, u"Книга Excel (*.xlsx)"},
        {ListExport::Format::Ods, u"Электронная таблица OpenDocument (*.ods)"},
        {ListExport::Format::Csv, u"Текст CSV, поля через «;» (*.csv)"},
    }};
    static QStringList names()
    {
        QStringList names;
        for (const auto &format : formats)
            names << QString::fromUtf16(format.second);
        return names;
    }
};

// The file the user chooses to export to, in a dialog that starts after the folder `chosenLast`,
// which it sets; an empty text when the user cancels. A name with another extension than the
// formats' is refused.
QString chooseExportFile(QWidget *parent, QString &chosenLast)
{
    ExportFileDialog dialog(parent, exportFolder(chosenLast));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().constFirst();
    if (!ListExport::formatOfFile(path))
        throw ExportError(QStringLiteral("Формат файла «%1» не известен: имя должно оканчиваться на .xlsx, .ods или .csv")
                              .arg(path));
    chosenLast = QFileInfo(path).absolutePath();
    return path;
}

// The group list of the main list as it is when the report is filled, in the paper and margins
// of the preview, its progress shown with «Отмена».
PreparedReport groupListOfTheList(const QPageLayout &layout)
{
    ListTemplate list = ListTemplate::groupList();
    list.pageLayout = layout;
    TableDataSet &table = DataModule3->TInfSt;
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

void TForm1::RereadAll()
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

void TForm1::N4Click()
{
    guarded([&] {
        TableDataSet &table = DataModule3->TInfSt;
        table.writePendingChanges();  // what the list shows is what is written
        const QString path = chooseExportFile(this, m_lastExportFolder);
        if (path.isEmpty())
            return;
        int replaced = 0;
        {
            // Other programs' changes wait until the file is written, so that the rows stay as listed.
            const auto holding = table.askingAboutCurrent();
            WorkProgressDialog progress(this, QStringLiteral("Экспорт списка"), QStringLiteral("Запись «%1»…").arg(path));
            replaced = ListExport::write(table, path, *ListExport::formatOfFile(path), progress);
        }
        showInformation(QStringLiteral("Список записан в «%1»: студентов %2").arg(path, QString::number(table.recordCount()))
                        + ListExport::replacementNote(replaced));
    });
}

void TForm1::importTableClick()
{
    guarded([&] {
        DataModule3->TInfSt.writePendingChanges();
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Импорт из таблицы"), exportFolder(QString()),
            QStringLiteral("Таблицы (*.xlsx *.ods *.csv);;Все файлы (*)"));
        if (path.isEmpty())
            return;
        ImportTableWindow window(path, TableFile::read(path), this);
        window.exec();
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

void TForm1::N9Click()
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
        ArchiveWindow window(StudentArchive(DataModule3->ADOConnection1).students(), this);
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
