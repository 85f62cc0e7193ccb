// "Печать": the query for the current record, the preview and its toolbar, page settings,
// printing to PDF and the prepared-report file.
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "report/GroupList.h"
#include "report/HistoryPrintout.h"
#include "report/PageDrawing.h"
#include "report/PageSettingsDialog.h"
#include "report/ReportTemplate.h"
#include "report/PageView.h"
#include "report/PreparedReportFile.h"
#include "report/PreviewWindow.h"
#include "report/ReportError.h"
#include "report/ReportPrinting.h"
#include "tests/ModalDialogs.h"
#include "tests/PreparedTexts.h"
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "ui/Messages.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace MainWindowParts;

namespace {

// The spelling must match the table's column exactly: the fixture's records are keyed by it, and
// db.stored() reads the value back under the same name.
const QString surname = QStringLiteral("ФамилияСТ");
// The tests append the key in decimal and compare the whole statement, so for a key of 2 the query
// must end in "Код =2" with no space, quotes or further condition.
const QString queryStart = QStringLiteral("select * from ИформацияОСтуденте where Код =");

// The records are made to differ where the tests need it. «Иванов» also has a mother «Иванова», so
// a search for "иванов" finds two places; «Петрова» alone has a value in Группа, which tells her
// from the other two when the list is filtered. f.keys[0] to f.keys[2] follow this order.
QList<ProgramFixture::Student> threeStudents()
{
    return {{{surname, QStringLiteral("Иванов")}, {QStringLiteral("ФамилияМатери"), QStringLiteral("Иванова")}},
            {{surname, QStringLiteral("Петрова")}, {QStringLiteral("Группа"), QStringLiteral("ЭК-22")}},
            {{surname, QStringLiteral("Сидоров")}}};
}

// A missing name ends the whole run through qFatal, because this helper is called inside modal
// loops where a null pointer would be dereferenced at once. The callers can therefore use the
// result without a check.
QAction *action(PreviewWindow *preview, const QString &name)
{
    auto *found = preview->findChild<QAction *>(name);
    if (!found)
        qFatal("no action %s", qPrintable(name));
    return found;
}

// Presses "Печать"; once the preview has filled and no box covers it, runs `inspect` in its modal
// loop and closes it. Returns whether a preview was shown filled.
bool printAndInspect(const std::function<void(PreviewWindow *)> &inspect = {})
{
    // Stays false in two cases: no preview opened at all, for instance because printing was
    // refused with a box, or the preview opened but did not fill in time. The tests of refusals
    // rely on the first case.
    bool shown = false;
    // Has to be set up before the click below, since the click does not return while the preview's
    // modal loop runs. The checks can run only from inside that loop.
    const auto inspection = onModal<PreviewWindow>([&](PreviewWindow *preview) {
        // Closed whatever the checks find, so that a failure cannot leave the test waiting.
        const auto closer = qScopeGuard([preview] { preview->close(); });
        // On a timeout the macro returns from this lambda, skipping the lines below, and the guard
        // above still closes the preview. Comparing the active modal widget matters when filling
        // reports errors: a box over the preview is then the active one, and the inspection waits
        // until it has gone.
        QTRY_VERIFY(preview->isFilled() && QApplication::activeModalWidget() == preview);
        shown = true;
        if (inspect)
            inspect(preview);
    });
    // Returns after the preview is closed, so whatever `inspect` stored in the caller's variables
    // is ready when this function returns.
    click(QStringLiteral("Button4"));
    return shown;
}

// Opens a prepared-report file with the preview's "Открыть" as a user does.
void openInPreview(PreviewWindow *preview, const QString &path)
{
    // Set up before the action is triggered, because the trigger stays inside the file dialog's
    // own loop until the dialog is answered.
    const auto answer = onModal<QFileDialog>([&](QFileDialog *dialog) { chooseFile(dialog, path); });
    action(preview, QStringLiteral("Open"))->trigger();
}

// What this process holds in memory now, in MB.
qint64 residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        qFatal("no /proc/self/statm");
    // The second number of statm is the count of resident pages, hence value(1). With pages of
    // 4,096 bytes, 25,600 of them are 104,857,600 bytes, which divided by 1,048,576 gives 100 MB.
    // The integer division drops a fraction, so differences between two readings can be off by
    // one.
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE) / (1 << 20);
}

// The pages are copied out while the preview is still open, so the result outlives the window.
// Without a filled preview the run ends here; a filled preview with no records gives an empty
// list, so a caller that takes element 0 must know that a record was found.
QList<PreparedPage> printedPages()
{
    QList<PreparedPage> pages;
    if (!printAndInspect([&](PreviewWindow *preview) { pages = preview->pages(); }))
        qFatal("no preview");
    return pages;
}

// Relies on the text output ending each page with a form feed: a document of three pages gives
// three of them, and the last page is counted like the others.
int pdfPages(const QString &path)
{
    return int(pdfText(path, {QStringLiteral("-layout")}).count(u'\f'));
}

// One page of the questionnaire's paper with a single item, written to a PDF as printing does.
QString writePdfOf(const QString &folder, const QRectF &box, int points, const QString &value)
{
    const PreparedPage page{ReportTemplate::questionnaire().pageLayout,
                            {{QStringLiteral("Memo"), box, QStringLiteral("Arial"), points, false, value}}};
    // A fixed name in the given folder, so a second call for the same folder writes over the first
    // file. The writer and the SheetWriter built on it are locals, destroyed before the caller can
    // use the returned path; the SheetWriter goes first because it was declared last.
    const QString path = folder + QStringLiteral("/item.pdf");
    QPdfWriter writer(path);
    SheetWriter sheets(writer);
    sheets.write(page);
    sheets.finish();
    return path;
}

struct PdfWord {
    QString text;
    QRectF box;  // in points, from the paper's top-left corner
};

QList<PdfWord> pdfWords(const QString &path)
{
    // Captures 1 to 4 are the left, top, right and bottom edges, capture 5 the word. The
    // expression is static, so it is compiled once for all calls.
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<PdfWord> words;
    // The output gives two corners rather than a size, so the rectangle is built from two points;
    // its width is then xMax minus xMin, which the font size test divides by.
    for (const auto &m : word.globalMatch(pdfText(path, {QStringLiteral("-bbox")})))
        words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    return words;
}

// The questionnaire's margin, 10 mm, in 1/96 inch.
constexpr qreal marginUnits = 10 / 25.4 * 96;

// The values are picked to be awkward for a file format: fractional and negative coordinates, an
// item of no size, a rule both present and absent, and an empty string as the last text. Tests
// that change texts[0] change the first item, the one carrying `value`.
PreparedPage samplePage(QPageLayout layout, const QString &value)
{
    return {layout,
            {{QStringLiteral("Memo1"), QRectF(1.5, 2.25, 100, 18.9), QStringLiteral("Arial"), 10, true, value},
             {QStringLiteral("Memo2"), QRectF(-3, 0, 0, 0), QStringLiteral("Liberation Sans"), 22, false, QString()}}};
}

// `items` texts in Arial on the questionnaire's paper, in a table of boxes; the i-th at points(i).
PreparedPage tableOfTexts(int items, const std::function<int(int)> &points, const std::function<QString(int)> &text)
{
    PreparedPage page{ReportTemplate::questionnaire().pageLayout, {}};
    // Seven columns of 100 units and 50 rows of 20. Item 10 lands at x = 10 % 7 * 100 = 300 and y
    // = 10 / 7 * 20 = 20. Item 350 is back at 0, 0, so larger tables draw over themselves and stay
    // within 700 by 1,000 units.
    for (int i = 0; i < items; ++i)
        page.texts.append({QStringLiteral("M"), QRectF(i % 7 * 100, i / 7 % 50 * 20, 100, 20), QStringLiteral("Arial"),
                           points(i), true, text(i)});
    return page;
}

// Why the writer refuses the pages, or "<written>".
QString writerRefusal(const QList<PreparedPage> &pages)
{
    // Only a ReportError counts as a refusal; any other exception passes through and fails the
    // test. The marker for success is in angle brackets so that it cannot be taken for one of the
    // Russian messages.
    try {
        PreparedReportFile::encode(pages);
        return QStringLiteral("<written>");
    } catch (const ReportError &e) {
        return e.message();
    }
}

// A letter of each of 33 writing systems beside Latin: Cyrillic; ten that none of the installed faces
// has, from Devanagari on; others, the last three beyond the first 65,536 characters.
const QString writingSystems = QStringLiteral("жअঅਅઅଅஅఅಅഅඅαաאاܐހߊกກཀကაᄀሀᎠᐁᚁᚠក𐌀𐌰𐐀");

}  // namespace

// Lets a PreparedPage be stored in a data table's column and fetched again with QFETCH. The macro
// has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(PreparedPage)

class PrintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test function, so the variable is already set when
    // the tests below create a QPrinter or press the preview's print button.
    void initTestCase()
    {
        // No print server: the machine's printers must not change what these tests see.
        qputenv("CUPS_SERVER", QByteArrayLiteral("/nonexistent/cups.sock"));
    }

    void printsTheStoredRecordOfTheCurrentKey()
    {
        ProgramFixture f(threeStudents());
        // Moves on by one record, so «Петрова», stored under f.keys[1], becomes the current one.
        // Printing the first record would not show whether the key is really taken from the
        // current position.
        click(QStringLiteral("Button6"));
        // A failed QCOMPARE returns from the lambda alone, and printAndInspect would still report
        // true. The flag, set on the lambda's last line, stops the test function as well.
        bool checked = false;
        QVERIFY(printAndInspect([&](PreviewWindow *preview) {
            // Checked while the preview is open, so this is the statement the shown page was
            // filled from.
            QCOMPARE(Form1->ADOQuery1.sql(), queryStart + QString::number(f.keys[1]));
            QCOMPARE(preview->windowTitle(), QStringLiteral("Предварительный просмотр"));
            QVERIFY(preview->isMaximized());
            QCOMPARE(preview->windowModality(), Qt::ApplicationModal);
            QCOMPARE(preview->pages().size(), 1);
            QCOMPARE(preparedText(preview->pages()[0], QStringLiteral("Memo5")).text, QStringLiteral("Петрова"));
            QCOMPARE(preparedText(preview->pages()[0], QStringLiteral("Memo43")).text, QStringLiteral("ЭК-22"));
            QCOMPARE(preview->findChild<PageView *>()->zoom(), 100);
            checked = true;
        }));
        QVERIFY(checked);
        QVERIFY(Form1->ADOQuery1.isActive());  // left open for refilling
        // A second print prepares afresh: one page again, never the first one's appended.
        click(QStringLiteral("Button6"));
        // The query is still open from the first print at this point. The page must come from a
        // new run of it with the third key, which the statement compared below confirms.
        const QList<PreparedPage> pages = printedPages();
        QCOMPARE(pages.size(), 1);
        QCOMPARE(preparedText(pages[0], QStringLiteral("Memo5")).text, QStringLiteral("Сидоров"));
        QCOMPARE(Form1->ADOQuery1.sql(), queryStart + QString::number(f.keys[2]));
        QVERIFY(f.boxes.seen().isEmpty());
    }

    // «Печать анкет списка…»: a page for each student the list shows, in its order, in the same
    // preview; «Печать» afterwards prints the current record again.
    void questionnairesOfTheListAsShown()
    {
        // Of the three students «Петрова» alone has a group, and she is the one the search for
        // NULL leaves out. The list then shows «Иванов» and «Сидоров».
        ProgramFixture f(threeStudents());
        ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("Edit2"))->setText(QStringLiteral("NULL"));
        click(QStringLiteral("Button3"));
        // Makes «Сидоров», the second row shown, current before the list is printed. The run must
        // still begin with the first row and must afterwards leave this record current.
        click(QStringLiteral("Button6"));
        QList<PreparedPage> pages;
        // Written out instead of using printAndInspect, which presses the button for a single
        // record; this preview is opened by a menu action.
        const auto inspection = onModal<PreviewWindow>([&](PreviewWindow *preview) {
            const auto closer = qScopeGuard([preview] { preview->close(); });
            QTRY_VERIFY(preview->isFilled());
            pages = preview->pages();
            QVERIFY(action(preview, QStringLiteral("Print"))->isEnabled());
        });
        ProgramFixture::child<QAction>(Form1, QStringLiteral("printQuestionnairesAction"))->trigger();
        QCOMPARE(pages.size(), 2);
        QCOMPARE(preparedText(pages[0], QStringLiteral("Memo5")).text, QStringLiteral("Иванов"));
        QCOMPARE(preparedText(pages[1], QStringLiteral("Memo5")).text, QStringLiteral("Сидоров"));
        // Rows count from 0 here, so 1 is the second of the two shown: going through the list has
        // not moved the current record. The print that follows confirms it with the page of
        // «Сидоров» alone.
        QCOMPARE(DataModule3->TInfSt.recNo(), 1);
        const QList<PreparedPage> current = printedPages();
        QCOMPARE(current.size(), 1);
        QCOMPARE(preparedText(current[0], QStringLiteral("Memo5")).text, QStringLiteral("Сидоров"));
        QVERIFY(f.boxes.seen().isEmpty());
    }

    // A thousand questionnaires reach the preview at once; the time is what a clerk waits.
    void aThousandQuestionnairesReachThePreview()
    {
        ProgramFixture f({}, [](TestDatabase &db) { db.insertDemo(1000); });
        QElapsedTimer timer;
        // Stays at -1 if the preview never fills. The time is reported but not limited; what can
        // fail the test is the number of pages.
        qint64 filled = -1;
        int pages = 0;
        const auto inspection = onModal<PreviewWindow>([&](PreviewWindow *preview) {
            const auto closer = qScopeGuard([preview] { preview->close(); });
            QTRY_VERIFY(preview->isFilled());
            // Read inside the handler, because the trigger below returns only once the preview has
            // closed and would add the closing to the figure. The waiting macro polls, so the
            // reading may include part of one polling step.
            filled = timer.elapsed();
            pages = int(preview->pages().size());
        });
        // Started after the fixture is complete, so creating 1,000 records and opening the program
        // are not part of the measured time.
        timer.start();
        ProgramFixture::child<QAction>(Form1, QStringLiteral("printQuestionnairesAction"))->trigger();
        QCOMPARE(pages, 1000);
        qInfo("1,000 questionnaires in the preview after %lld ms", filled);
    }

    // The preview of a long list gives its pages' memory back to the system when it closes.
    void aLongListsPreviewGivesItsMemoryBack()
    {
        // Twenty records doubled ten times: 20 × 1,024 = 20,480. So many are needed for the pages'
        // memory to stand out clearly against the size of the process itself.
        ProgramFixture f({}, [](TestDatabase &db) {
            db.insertDemo(20);
            db.grow(10);  // 20,480 questionnaires
        });
        // Taken with the program already running and its table loaded, so the difference to the
        // later readings comes from printing.
        const qint64 before = residentMegabytes();
        qint64 open = 0;
        const auto inspection = onModal<PreviewWindow>([&](PreviewWindow *preview) {
            const auto closer = qScopeGuard([preview] { preview->close(); });
            // The usual limit of QTRY_VERIFY is five seconds, which a list of this length may
            // exceed.
            QTRY_VERIFY_WITH_TIMEOUT(preview->isFilled(), 60000);
            open = residentMegabytes();
        });
        ProgramFixture::child<QAction>(Form1, QStringLiteral("printQuestionnairesAction"))->trigger();
        const qint64 after = residentMegabytes();
        qInfo("resident: %lld MB before the preview, %lld MB while open, %lld MB after", before, open, after);
        // Less than a quarter of the growth may remain. With 100 MB before and 500 MB while open,
        // the reading after closing must be below 200 MB. A share is used instead of a fixed
        // number because the growth depends on the machine and its libraries.
        QVERIFY2(after - before < (open - before) / 4, qPrintable(QString::number(after)));
    }

    void anUnwrittenChangeIsNotPrinted()
    {
        ProgramFixture f(threeStudents());
        // Typing into the bound field puts the table into the Edit state without storing anything.
        // The printout reads the database through its own query and so still shows the old
        // surname.
        auto *name = ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("DBEdit1"));
        name->selectAll();
        typeInto(name, QStringLiteral("Иванченко"));
        QCOMPARE(preparedText(printedPages()[0], QStringLiteral("Memo5")).text, QStringLiteral("Иванов"));
        QCOMPARE(DataModule3->TInfSt.state(), DataSetState::Edit);  // printing wrote nothing
        QCOMPARE(f.db.stored(f.keys[0], surname), QStringLiteral("Иванов"));
        // Leaving the record writes the pending edit, and Button7 comes back to the same record.
        // The next print is then expected to show the new surname.
        click(QStringLiteral("Button6"));
        click(QStringLiteral("Button7"));
        QCOMPARE(preparedText(printedPages()[0], QStringLiteral("Memo5")).text, QStringLiteral("Иванченко"));
    }

    // The `setup` words are read by the test function below; each names a way of having no usable
    // key. An inserted record that has not been written gets the same message as an empty list,
    // since neither has a row in the database to print.
    void refusesWithoutAStoredIntegerKey_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty list") << QStringLiteral("empty")
                                    << QStringLiteral("Нечего печатать: нет текущей записи, записанной в базу данных.");
        QTest::newRow("new record") << QStringLiteral("insert")
                                    << QStringLiteral("Нечего печатать: нет текущей записи, записанной в базу данных.");
        QTest::newRow("closed table") << QStringLiteral("no table") << QStringLiteral("TInfSt: Field 'Код' not found.");
        // The key column is text here and its value would change the meaning of the condition if
        // it were put into the statement as it is. The message quotes the value, and the test also
        // checks that none of it reached the query.
        QTest::newRow("text in the key")
            << QStringLiteral("text key")
            << QStringLiteral("Код записи «0 or 1=1» не является целым числом; анкета не печатается.");
    }
    void refusesWithoutAStoredIntegerKey()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QList<ProgramFixture::Student> students;
        if (setup == QLatin1String("insert"))
            students = threeStudents();
        // The tables are changed in the fixture's preparation step, before the program opens them,
        // so the form meets a missing table or a text key from its start.
        ProgramFixture f(students, [&](TestDatabase &db) {
            if (setup == QLatin1String("no table"))
                db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\""));
            if (setup == QLatin1String("text key")) {
                db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\""));
                db.exec(QStringLiteral("CREATE TABLE \"ИформацияОСтуденте\" (\"Код\" TEXT PRIMARY KEY, "
                                       "\"ФамилияСТ\" VARCHAR(50))"));
                db.exec(QStringLiteral("INSERT INTO \"ИформацияОСтуденте\" VALUES ('0 or 1=1', 'Взломов')"));
            }
        });
        f.boxes.take();  // the closed table's own report at start-up
        if (setup == QLatin1String("insert")) {
            auto *grid = ProgramFixture::child<QWidget>(Form1, QStringLiteral("DBGrid1"));
            grid->setFocus();
            // The Insert key in the grid begins a new record, which is not yet stored. The state
            // is checked at once, because the row proves nothing if the key press went elsewhere.
            QTest::keyClick(grid, Qt::Key_Insert);
            QCOMPARE(DataModule3->TInfSt.state(), DataSetState::Insert);
        }
        // With no preview the handler inside printAndInspect never runs and the function returns
        // false; the refusal is then read from the recorded boxes.
        QVERIFY(!printAndInspect());
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, message);
        QCOMPARE(boxes[0].caption, applicationTitle());
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QVERIFY(!Form1->ADOQuery1.isActive());
        // The fixed part of the statement, "select * from … where …", contains no Latin "or", so a
        // match could come only from the key's text.
        QVERIFY(!Form1->ADOQuery1.sql().contains(QStringLiteral("or")));
    }

    void aDeletedRecordGivesAnEmptyPreview()
    {
        ProgramFixture f(threeStudents());
        // Deletes the row in the database while the form still shows it as current. The query then
        // runs with a valid key and finds nothing, which is not an error: the preview opens empty
        // and no box appears.
        f.db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" = %1").arg(f.keys[0]));
        QVERIFY(printAndInspect([](PreviewWindow *preview) {
            QVERIFY(preview->pages().isEmpty());
            // With no pages these actions have nothing to work on, and opening a file is disabled
            // as well. Closing must stay possible, or the user could not leave the modal window.
            for (const char *name : {"Print", "Open", "Save", "Find", "PageSettings", "Next", "Last"})
                QVERIFY2(!action(preview, QString::fromLatin1(name))->isEnabled(), name);
            QVERIFY(action(preview, QStringLiteral("Close"))->isEnabled());
        }));
        QVERIFY(f.boxes.seen().isEmpty());
    }

    void fillingErrorsAreShownOnceInOneBox()
    {
        ProgramFixture f(threeStudents(), [](TestDatabase &db) {
            db.dropColumn(QStringLiteral("Школа"));
            db.dropColumn(QStringLiteral("Группа"));
        });
        // take() also empties the record of boxes, so the count after printing covers the printing
        // alone.
        QCOMPARE(f.boxes.take().size(), 1);  // start-up named the missing fields
        // printedPages waits until the preview is the active modal window, so this line also shows
        // that the error box came up over it and could be dismissed.
        QCOMPARE(printedPages().size(), 1);  // the page is shown all the same
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        // Both missing fields share one message. Memo43 stands before Memo27, which is neither the
        // order of the numbers nor the order in which the columns were dropped above, so the text
        // depends on the order in which the items are filled.
        QCOMPARE(boxes[0].text, QStringLiteral("Были обнаружены следующие ошибки:\n"
                                               "Memo43: поле «Группа» отсутствует в наборе данных «frxDBDataset1»\n"
                                               "Memo27: поле «Школа» отсутствует в наборе данных «frxDBDataset1»"));
    }

    void toolbarZoomAndPanels()
    {
        ProgramFixture f(threeStudents());
        QVERIFY(printAndInspect([](PreviewWindow *preview) {
            auto *bar = preview->findChild<QToolBar *>(QStringLiteral("PreviewToolBar"));
            QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
            const QStringList hints{QStringLiteral("Печать"), QStringLiteral("Открыть подготовленный отчёт"),
                                    QStringLiteral("Сохранить подготовленный отчёт"), QStringLiteral("Найти текст"),
                                    QStringLiteral("Увеличить"), QStringLiteral("Уменьшить"),
                                    QStringLiteral("Во весь экран"), QStringLiteral("Структура отчёта"),
                                    QStringLiteral("Эскизы страниц"), QStringLiteral("Параметры страницы"),
                                    QStringLiteral("Первая страница"), QStringLiteral("Предыдущая страница"),
                                    QStringLiteral("Следующая страница"), QStringLiteral("Последняя страница"),
                                    QStringLiteral("Закрыть")};
            QStringList shown;
            // Separators and embedded widgets such as the zoom box are also actions of the toolbar
            // but have no button of their own, so they are passed over. The remaining hints are
            // compared as a list, which fixes their order too.
            for (QAction *a : bar->actions()) {
                if (a->isSeparator() || qobject_cast<QWidgetAction *>(a))
                    continue;
                shown << a->toolTip();
                QVERIFY2(!a->icon().isNull(), qPrintable(a->toolTip()));
            }
            QCOMPARE(shown, hints);
            for (const char *name : {"Print", "Open", "Save", "Find", "PageSettings"})
                QVERIFY2(action(preview, QString::fromLatin1(name))->isEnabled(), name);

            auto *view = preview->findChild<PageView *>();
            // The buttons move in steps of 25: 100 to 125, then back through 100 to 75. The list
            // of the zoom box has no 125%, so the view can have a zoom that the list does not
            // offer.
            action(preview, QStringLiteral("ZoomIn"))->trigger();
            QCOMPARE(view->zoom(), 125);
            action(preview, QStringLiteral("ZoomOut"))->trigger();
            action(preview, QStringLiteral("ZoomOut"))->trigger();
            QCOMPARE(view->zoom(), 75);
            auto *zoomBox = preview->findChild<QComboBox *>(QStringLiteral("ZoomBox"));
            QStringList zooms;
            for (int i = 0; i < zoomBox->count(); ++i)
                zooms << zoomBox->itemText(i);
            QCOMPARE(zooms, (QStringList{"25%", "50%", "75%", "100%", "150%", "200%", QStringLiteral("По ширине страницы"),
                                         QStringLiteral("Страница целиком")}));
            // Emitted by hand, because the box sends this signal for a user's choice and not when
            // its text is changed from code.
            zoomBox->textActivated(QStringLiteral("Страница целиком"));
            QCOMPARE(view->fit(), PageView::Fit::WholePage);
            const QSize room = view->viewport()->size();
            // The height of an A4 sheet on the screen: at 96 dpi and a zoom of 50% it is 297 /
            // 25.4 × 96 × 0.5, about 561 pixels. It must fit the viewport's height and fill more
            // than four fifths of it, so a zoom that is merely small enough does not pass.
            const qreal pagePixels = 297 / 25.4 * view->logicalDpiY() * view->zoom() / 100;
            QVERIFY2(pagePixels <= room.height() && pagePixels > room.height() * 0.8, qPrintable(QString::number(pagePixels)));
            zoomBox->textActivated(QStringLiteral("150%"));
            QCOMPARE(view->zoom(), 150);
            QCOMPARE(view->fit(), PageView::Fit::None);
            // Ctrl+wheel zooms; the wheel alone scrolls.
            const QPoint middle = view->viewport()->rect().center();
            // A turn of -120 is one notch towards the user. With Ctrl held it takes the zoom from
            // 150 to 125, the same step as the button.
            QWheelEvent zoomOut(middle, view->viewport()->mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton,
                                Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &zoomOut);
            QCOMPARE(view->zoom(), 125);
            QWheelEvent scroll(middle, view->viewport()->mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &scroll);
            QCOMPARE(view->zoom(), 125);
            // The page at 125% is taller than the view, so the second event, without Ctrl, must
            // move it down from the top while the zoom stays.
            QVERIFY(view->verticalScrollBar()->value() > 0);

            auto *outline = preview->findChild<QDockWidget *>(QStringLiteral("OutlinePanel"));
            auto *thumbnails = preview->findChild<QDockWidget *>(QStringLiteral("ThumbnailsPanel"));
            QVERIFY(!outline->isVisible() && !thumbnails->isVisible());
            action(preview, QStringLiteral("Thumbnails"))->trigger();
            QVERIFY(thumbnails->isVisible());
            // One thumbnail for the one page. The list is looked up inside the dock, so a list
            // belonging to the other panel cannot be taken by mistake.
            QCOMPARE(thumbnails->findChild<QListWidget *>()->count(), 1);
            action(preview, QStringLiteral("Outline"))->trigger();
            QVERIFY(outline->isVisible());
        }));
    }

    void findHighlightsAndMovesBetweenMatches()
    {
        ProgramFixture f(threeStudents());
        QVERIFY(printAndInspect([](PreviewWindow *preview) {
            action(preview, QStringLiteral("Find"))->trigger();
            auto *findText = preview->findChild<QLineEdit *>(QStringLiteral("FindText"));
            auto *status = preview->findChild<QLabel *>(QStringLiteral("FindStatus"));
            QVERIFY(findText->isVisible());
            findText->setText(QStringLiteral("иванов"));  // without regard to case: the surname and the mother's
            QCOMPARE(status->text(), QStringLiteral("Совпадение 1 из 2"));
            // The search has already run when the text was set; Return goes to the next match. The
            // two actions below then wrap round: forward from the second match to the first, and
            // back from the first to the second.
            QTest::keyClick(findText, Qt::Key_Return);
            QCOMPARE(status->text(), QStringLiteral("Совпадение 2 из 2"));
            action(preview, QStringLiteral("FindNext"))->trigger();
            QCOMPARE(status->text(), QStringLiteral("Совпадение 1 из 2"));
            action(preview, QStringLiteral("FindPrevious"))->trigger();
            QCOMPARE(status->text(), QStringLiteral("Совпадение 2 из 2"));
            // Turns on the distinction of case. The page has "Иванов" and "Иванова" with a
            // capital, so the lower-case text no longer matches, and the status must change
            // without a new search being started.
            preview->findChild<QCheckBox *>()->setChecked(true);
            QCOMPARE(status->text(), QStringLiteral("Текст не найден"));
        }));
    }

    void pageSettingsForAllPagesRefillAndStayForTheRun()
    {
        ProgramFixture f(threeStudents());
        QVERIFY(printAndInspect([](PreviewWindow *preview) {
            const auto answer = onModal<PageSettingsDialog>([](PageSettingsDialog *dialog) {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Параметры страницы"));
                QCOMPARE(dialog->findChild<QDoubleSpinBox *>(QStringLiteral("PaperWidth"))->value(), 210.0);
                // Turning the sheet exchanges its sides, so the width shown goes from 210 to 297
                // mm at once, before the dialog is accepted.
                dialog->findChild<QRadioButton *>(QStringLiteral("Landscape"))->click();
                QCOMPARE(dialog->findChild<QDoubleSpinBox *>(QStringLiteral("PaperWidth"))->value(), 297.0);
                dialog->findChild<QDoubleSpinBox *>(QStringLiteral("MarginLeft"))->setValue(25);
                dialog->findChild<QRadioButton *>(QStringLiteral("ApplyToAllPages"))->click();
                dialog->accept();
            });
            action(preview, QStringLiteral("PageSettings"))->trigger();
            QCOMPARE(preview->pages().size(), 1);
            const QPageLayout layout = preview->pages()[0].layout;
            QCOMPARE(layout.orientation(), QPageLayout::Landscape);
            QCOMPARE(layout.pageSize().id(), QPageSize::A4);
            // The margins are in the order left, top, right, bottom. The left one changes to 25
            // mm, the other three keep the questionnaire's 10 mm.
            QCOMPARE(layout.margins(QPageLayout::Millimeter), QMarginsF(25, 10, 10, 10));
            QCOMPARE(preparedText(preview->pages()[0], QStringLiteral("Memo5")).text, QStringLiteral("Иванов"));
        }));
        // A new preview after the first one has closed: settings applied to all pages belong to
        // the report for as long as the program runs.
        const QList<PreparedPage> later = printedPages();
        QCOMPARE(later[0].layout.orientation(), QPageLayout::Landscape);

        // The current page alone: the next print is in the paper of the whole report again.
        QVERIFY(printAndInspect([](PreviewWindow *preview) {
            // The dialog must open before its settings can be chosen, so its handler is again set
            // up ahead of the trigger. Setting the index from code does not send `activated`, and
            // the signal is therefore emitted by hand, as if the user had picked the size.
            const auto answer = onModal<PageSettingsDialog>([](PageSettingsDialog *dialog) {
                dialog->findChild<QComboBox *>(QStringLiteral("PaperSize"))->setCurrentIndex(2);  // A5
                dialog->findChild<QComboBox *>(QStringLiteral("PaperSize"))->activated(2);
                dialog->findChild<QRadioButton *>(QStringLiteral("ApplyToCurrentPage"))->click();
                dialog->accept();
            });
            action(preview, QStringLiteral("PageSettings"))->trigger();
            QCOMPARE(preview->pages()[0].layout.pageSize().id(), QPageSize::A5);
        }));
        QCOMPARE(printedPages()[0].layout.pageSize().id(), QPageSize::A4);
    }

    void marginsThatDoNotFitCannotBeApplied()
    {
        PageSettingsDialog dialog(paperLayout(QSizeF(210, 297), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)));
        auto *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QVERIFY(ok->isEnabled());
        // 150 mm with the right margin of 10 still fits the 210 mm sheet. The next line makes it
        // 150 + 70 = 220, more than the paper is wide, and then OK is disabled and a reason is
        // shown.
        dialog.findChild<QDoubleSpinBox *>(QStringLiteral("MarginLeft"))->setValue(150);
        dialog.findChild<QDoubleSpinBox *>(QStringLiteral("MarginRight"))->setValue(70);
        QVERIFY(!ok->isEnabled());
        QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("Problem"))->text().isEmpty());
    }

    void saveThenOpenGivesTheSamePages()
    {
        ProgramFixture f(threeStudents());
        const QString path = f.db.folder() + QStringLiteral("/анкета");
        const QString saved = path + QStringLiteral(".anr");
        QList<PreparedPage> shown;
        QVERIFY(printAndInspect([&](PreviewWindow *preview) {
            shown = preview->pages();
            const auto answer = onModal<QFileDialog>([&](QFileDialog *dialog) {
                QVERIFY(dialog->nameFilters().contains(QStringLiteral("Подготовленный отчёт (*.anr)")));
                chooseFile(dialog, path);  // the extension is added
            });
            action(preview, QStringLiteral("Save"))->trigger();
        }));
        QVERIFY(QFileInfo::exists(saved));
        // Compares the loaded pages with those the preview showed, layouts and texts together, so
        // nothing may be lost or rounded on the way through the file.
        QCOMPARE(PreparedReportFile::load(saved), shown);

        // Opened in a preview of another record, the file's pages replace the shown ones.
        click(QStringLiteral("Button6"));
        // The preview first shows «Петрова», the current record, and after opening the file the
        // pages of «Иванов». The two differ, so a file that had no effect would be noticed.
        QVERIFY(printAndInspect([&](PreviewWindow *preview) {
            QCOMPARE(preparedText(preview->pages()[0], QStringLiteral("Memo5")).text, QStringLiteral("Петрова"));
            openInPreview(preview, saved);
            QCOMPARE(preview->pages(), shown);
        }));

        // A damaged file is refused with a message, and the pages stay.
        QFile file(saved);
        // ReadWrite keeps the contents, where WriteOnly would empty the file. A single byte near
        // the end is overwritten and the length stays the same, so the damage can be found only by
        // the checksum.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(file.size() - 3);
        file.write("X");
        file.close();
        QVERIFY(printAndInspect([&](PreviewWindow *preview) {
            // The current record is still «Петрова» while the file holds «Иванов». If the damaged
            // pages had been taken, the comparison after the attempt would show it.
            const QList<PreparedPage> before = preview->pages();
            openInPreview(preview, saved);
            QCOMPARE(preview->pages(), before);
        }));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(boxes[0].text, QStringLiteral("Не удаётся открыть «анкета.anr»: файл повреждён (контрольная сумма не совпадает)"));
    }

    void thumbnailsShowEachPageOnItsOwnPaper()
    {
        ProgramFixture f(threeStudents());
        const QList<PreparedPage> pages{
            samplePage(paperLayout(QSizeF(210, 297), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)), QStringLiteral("первая")),
            samplePage(paperLayout(QSizeF(148, 210), QPageLayout::Landscape, QMarginsF(5, 5, 5, 5)), QStringLiteral("вторая")),
            samplePage(paperLayout(QSizeF(50, 20), QPageLayout::Portrait, QMarginsF(1, 1, 1, 1)), QStringLiteral("третья"))};
        // The sheets at 20 dpi.
        const QList<QSize> sizes{QSize(165, 234), QSize(165, 117), QSize(39, 16)};
        const QString path = f.db.folder() + QStringLiteral("/три.anr");
        PreparedReportFile::save(pages, path);
        QVERIFY(printAndInspect([&](PreviewWindow *preview) {
            openInPreview(preview, path);
            action(preview, QStringLiteral("Thumbnails"))->trigger();
            auto *list = preview->findChild<QListWidget *>();
            QCOMPARE(list->count(), 3);
            for (int i = 0; i < 3; ++i) {
                const QListWidgetItem *item = list->item(i);
                QCOMPARE(item->text(), QString::number(i + 1));
                // The sizes are the sheets in pixels at 20 dpi, rounded: 210 / 25.4 × 20 = 165.4
                // and 297 / 25.4 × 20 = 233.9 give 165 × 234. The second sheet is given upright
                // and laid out as landscape, so its longer side is the width. Icons are not scaled
                // up, so the small third sheet stays 39 × 16.
                QCOMPARE(item->icon().actualSize(list->iconSize()), sizes[i]);
                // Images of different formats do not compare equal, so the pixmap's image is
                // brought to the format without transparency before it is compared pixel by pixel
                // with the page drawn directly.
                const QImage drawn = item->icon().pixmap(sizes[i]).toImage().convertToFormat(QImage::Format_RGB32);
                QCOMPARE(drawn, PageDrawing::renderPage(pages[i], 20));
            }
            // Items and pages both count from 0: the third thumbnail is item 2 and leads to page
            // 2, though its label reads 3.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
            QCOMPARE(preview->findChild<PageView *>()->currentPage(), 2);
            QCOMPARE(list->currentRow(), 2);

            // Hidden and shown again, the panel shows the same pages, the current one chosen.
            action(preview, QStringLiteral("Thumbnails"))->trigger();
            // The first trigger hid the panel and this one shows it. The list must not be filled a
            // second time, which would give six entries, nor lose the chosen row or the drawn
            // icons.
            action(preview, QStringLiteral("Thumbnails"))->trigger();
            QCOMPARE(list->count(), 3);
            QCOMPARE(list->currentRow(), 2);
            QCOMPARE(list->item(2)->icon().actualSize(list->iconSize()), sizes[2]);
        }));
    }

    void manyPagesTakeMemoryOnlyForTheThumbnailsShown()
    {
        ProgramFixture f(threeStudents());
        // Drawn all at once, the thumbnails of 2,000 A4 pages took some 300 MB, and kept them
        // after the preview closed.
        constexpr int count = 2000;
        // A thumbnail of A4 at 20 dpi is 165 × 234 pixels of 4 bytes, about 154 KB, and 2,000 of
        // them come to some 295 MB. The allowance has room for roughly 270, so keeping them all
        // cannot pass.
        constexpr qint64 allowanceMb = 40;
        const QString path = f.db.folder() + QStringLiteral("/много.anr");
        PreparedReportFile::save(QList<PreparedPage>(count, samplePage(ReportTemplate::questionnaire().pageLayout,
                                                                       QStringLiteral("текст"))),
                                 path);
        qint64 before = 0;
        // Reads `before` by reference: it is 0 here and gets its value in the handler once the
        // preview is open, so the window's own memory is not counted as growth.
        auto verifyGrowth = [&](const char *when) {
            const qint64 growth = residentMegabytes() - before;
            QVERIFY2(growth < allowanceMb, qPrintable(QStringLiteral("%1: %2 MB more").arg(QString::fromLatin1(when)).arg(growth)));
        };
        QVERIFY(printAndInspect([&](PreviewWindow *preview) {
            before = residentMegabytes();
            openInPreview(preview, path);
            QCOMPARE(preview->pages().size(), count);
            verifyGrowth("opened");

            action(preview, QStringLiteral("Thumbnails"))->trigger();
            auto *list = preview->findChild<QListWidget *>();
            QCOMPARE(list->count(), count);
            QScrollBar *bar = list->verticalScrollBar();
            for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
                bar->setValue(value);
                // Moving the scroll bar only schedules a redraw. Painting at once makes each
                // screenful of thumbnails really be drawn before the next step; otherwise the loop
                // could pass over them and measure nothing.
                list->viewport()->repaint();
            }
            verifyGrowth("every thumbnail shown");
        }));
        verifyGrowth("closed");
    }

    void fileRoundTrip()
    {
        // The pages cover what a careless encoding would lose: a line break, a character beyond
        // the first 65,536, empty text, fractional sheet sizes and margins, margins of zero, and
        // both orientations.
        const QList<PreparedPage> pages{
            samplePage(paperLayout(QSizeF(210, 297), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)),
                       QStringLiteral("Строка\nвторая «ё» 😀")),
            samplePage(paperLayout(QPageSize::size(QPageSize::Letter, QPageSize::Millimeter), QPageLayout::Landscape,
                                   QMarginsF(0, 5.5, 12.25, 0)),
                       QString()),
            samplePage(paperLayout(QSizeF(123.4, 56.7), QPageLayout::Portrait, QMarginsF(1, 2, 3, 4)), QStringLiteral("x")),
            // The largest sheet the page settings offer.
            samplePage(paperLayout(QSizeF(2000, 2000), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10)), QString()),
            // An imported value as long as a record's text may be.
            samplePage(paperLayout(QSizeF(210, 297), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)),
                       QString(600000, QChar(u'ж')))};
        QCOMPARE(PreparedReportFile::decode(PreparedReportFile::encode(pages)), pages);
        // No pages at all is a valid file, not a damaged one.
        QCOMPARE(PreparedReportFile::decode(PreparedReportFile::encode({})), QList<PreparedPage>());

        // As many pages as a file may hold, on the largest named paper the page settings offer.
        const QList<PreparedPage> most(10000, PreparedPage{paperLayout(QSizeF(297, 420), QPageLayout::Portrait,
                                                                       QMarginsF(10, 10, 10, 10)), {}});
        // Both limits are met together: 10,000 pages, and 10,000 × 0.297 × 0.42 = 1,247.4 square
        // metres of paper. Neither limit may refuse its own largest value.
        QCOMPARE(PreparedReportFile::decode(PreparedReportFile::encode(most)), most);
    }

    void theWriterRefusesWhatTheReaderWould()
    {
        const PreparedPage largest{paperLayout(QSizeF(2000, 2000), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)), {}};
        // Each sheet is 4 square metres. 311 of them make 1,244, within the 1,247.4 of ten
        // thousand A3 sheets; 312 make 1,248 and are refused.
        QCOMPARE(PreparedReportFile::decode(PreparedReportFile::encode(QList<PreparedPage>(311, largest))).size(), 311);
        QCOMPARE(writerRefusal(QList<PreparedPage>(312, largest)), QStringLiteral("отчёт слишком велик для файла подготовленного отчёта"));

        PreparedPage letters = samplePage(ReportTemplate::questionnaire().pageLayout, QStringLiteral("Ж"));
        letters.texts[0].fontPoints = 48;
        QCOMPARE(PreparedReportFile::decode(PreparedReportFile::encode({letters})), QList<PreparedPage>{letters});
        letters.texts[0].fontPoints = 49;
        // The page at fault comes second, so the number in the message shows that pages are
        // counted from 1 and that the valid page before it is not blamed.
        QCOMPARE(writerRefusal({samplePage(ReportTemplate::questionnaire().pageLayout, QString()), letters}),
                 QStringLiteral("страница 2 не помещается в файл подготовленного отчёта: на ней размер шрифта не от 1 до 48"));
    }

    // What the program prints, every value as long as its field allows, keeps to the bounds of the
    // file: the questionnaire, a group's list and a history on the largest sheet open again and are
    // drawn at once.
    void whatTheProgramPrintsReopensAndDrawsAtOnce()
    {
        // The pattern has 17 characters and is repeated once more than size / 17, then cut. For 32
        // characters that is two repeats, 34, cut to 32; for exactly 17 it is also two, cut to
        // one. It mixes Cyrillic, Latin, digits and punctuation.
        const auto filled = [](int size) { return QStringLiteral("Ёлкина-Smith 12, ").repeated(size / 17 + 1).left(size); };
        ProgramFixture::Student student;
        std::vector<HistoryLine> lines;
        // Starts at 1, so field 0 gets no value here. Every other field is filled to its declared
        // size and also appears in 20 history lines, which makes both the questionnaire and the
        // history as full as they can be.
        for (int i = 1; i < int(StudentRecord::fields.size()); ++i) {
            const int size = StudentRecord::fields[std::size_t(i)].declaredSize;
            student.append({StudentRecord::fieldName(i), filled(size)});
            for (int change = 0; change < 20; ++change)
                lines.push_back({{QStringLiteral("24.12.2026 10:00:00"), filled(32), QStringLiteral("изменение"),
                                  StudentRecord::caption(i), filled(size), filled(size / 2)}});
        }
        // As many copies of the fullest student as one page of the group list has rows, so that
        // the page drawn below has no empty line.
        ProgramFixture f(QList<ProgramFixture::Student>(ListTemplate::groupList().rowsPerPage(), student));
        const QList<QList<PreparedPage>> printouts{
            printedPages(), fillGroupList(ListTemplate::groupList(), table(), {QDate(2026, 9, 3), filled(200)}).pages,
            fillHistory({filled(200), filled(255), QDate(2026, 12, 24)}, lines, paperLayout(QSizeF(2000, 2000), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10))).pages};
        // All pages go through the file, but the time is measured on the first one alone.
        for (const QList<PreparedPage> &pages : printouts) {
            QCOMPARE(PreparedReportFile::decode(PreparedReportFile::encode(pages)), pages);
            QElapsedTimer timer;
            timer.start();
            PageDrawing::renderPage(pages[0], 96);
            QVERIFY2(timer.elapsed() < 2000, qPrintable(QStringLiteral("drawn in %1 ms").arg(timer.elapsed())));
        }
    }

    // A page at the bounds of a file, the most text, the largest letters and the most fonts, opens and
    // is drawn at once, however they are spread over its items; one character more, and the writer
    // refuses it, as the reader would.
    void aPageAtTheTextBoundOpensAndDrawsAtOnce_data()
    {
        QTest::addColumn<PreparedPage>("page");
        QTest::addColumn<QString>("more");  // appended to the last text
        QTest::addColumn<QString>("refusal");
        const QString tooLong = QStringLiteral("больше 1000000 знаков текста");
        const QChar accent(0x0301);  // the slowest to lay out
        // The limit counts an item's name and face along with its text: "M" and "Arial" take 6
        // characters, so 999,994 accents fill the million exactly. The one added later goes over
        // it.
        QTest::newRow("one text of accents")
            << tableOfTexts(1, [](int) { return 10; }, [&](int) { return QString(1000000 - 6, accent); }) << QString(accent)
            << tooLong;
        // The same total spread over many items: 1,000 × (994 + 6) = 1,000,000.
        QTest::newRow("a thousand texts")
            << tableOfTexts(1000, [](int) { return 10; }, [](int) { return QString(994, u'ж'); }) << QStringLiteral("ж")
            << tooLong;

        // As many letters of 48 points as a million at 10, every one of them shown on the largest sheet.
        PreparedPage largest{paperLayout(QSizeF(2000, 2000), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)), {}};
        const QRectF sheet(QPointF(0, 0), largest.layout.paintRect(QPageLayout::Inch).size() * PageDrawing::unitsPerInch);
        // Letters are weighed by the square of their size, and a million at 10 points weigh
        // 100,000,000. At 48 points a letter weighs 2,304, so 43,402 fit and weigh 99,998,208.
        // They are split into texts of 11,000, 11,000, 11,000 and 10,402.
        for (int left = 100000000 / (48 * 48); left > 0; left -= 11000)
            largest.texts.append({QStringLiteral("M"), sheet, QStringLiteral("Arial"), 48, false, QString(std::min(left, 11000), u'Ж')});
        QTest::newRow("the largest letters over the largest sheet")
            << largest << QStringLiteral("Ж") << QStringLiteral("больше 1000000 знаков текста в пересчёте на размер шрифта 10");

        // 32 fonts: four sizes, each in seven writing systems that no installed face has, and in Latin,
        // whose digits and punctuation go with it.
        const auto system = [](int i) { return writingSystems.mid(1 + i / 4 % 7, 1); };
        // i % 4 gives the sizes 6, 8, 10 and 12, and i / 4 % 7 the writing system, so 28 items go
        // through all pairs; Latin in the four sizes makes 32. A text has 12 × 7 = 84 characters,
        // so the 10,000 items hold 900,000 with names and faces, below the limit on text. The
        // letter added later is from an eighth system and makes the 33rd font.
        QTest::newRow("32 fonts, 28 in writing systems no installed face has")
            << tableOfTexts(10000, [](int i) { return 6 + i % 4 * 2; },
                            [&](int i) { return (system(i).repeated(4) + QStringLiteral(" 12, ab ")).repeated(7); })
            << writingSystems.mid(8, 1) << QStringLiteral("больше 32 сочетаний гарнитуры, размера шрифта и письменности");
    }
    void aPageAtTheTextBoundOpensAndDrawsAtOnce()
    {
        QFETCH(PreparedPage, page);
        QFETCH(QString, more);
        QFETCH(QString, refusal);
        const QList<PreparedPage> opened = PreparedReportFile::decode(PreparedReportFile::encode({page}));
        // Checked before the drawing is timed, so a reader that shortened the page to save work
        // would be found here.
        QCOMPARE(opened, QList<PreparedPage>{page});
        QElapsedTimer timer;
        timer.start();
        PageDrawing::renderPage(opened[0], 96);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QStringLiteral("drawn in %1 ms").arg(timer.elapsed())));

        // QFETCH made a copy, so the table's page is not changed. The addition goes to the last
        // text, after everything else on the page has been counted.
        page.texts.last().text += more;
        QCOMPARE(writerRefusal({page}), QStringLiteral("страница 1 не помещается в файл подготовленного отчёта: на ней ") + refusal);
    }

    void damagedOrForeignBytesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray good = PreparedReportFile::encode({samplePage(
            paperLayout(QSizeF(210, 297), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)), QStringLiteral("текст"))});
        // Comes to the position just after the four bytes searched for: the size cancels out and
        // indexOf + 4 remains. The damage in the rows below is placed relative to it.
        const qsizetype header = good.size() - (good.size() - good.indexOf("\r\n\x1a\n") - 4);
        // Seals hand-written contents as the writer would, so the signature and the checksum are
        // in order and the refusal must come from the check of the contents that the row is about.
        // Numbers are written as doubles, as the format has them.
        auto body = [](const std::function<void(QDataStream &)> &write) {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setFloatingPointPrecision(QDataStream::DoublePrecision);
            write(out);
            return PreparedReportFile::seal(bytes);
        };
        // The start of a page: width, height, one byte, four margins and the number of texts. With
        // a number above 0 the caller must write the items itself, or the data breaks off there.
        auto page = [](QDataStream &out, double width, double left, quint32 texts) {
            out << width << 297.0 << quint8(0) << left << 10.0 << 10.0 << 10.0 << texts;
        };

        QTest::newRow("empty") << QByteArray() << QStringLiteral("файл не является подготовленным отчётом этой программы");
        QTest::newRow("a PDF") << QByteArray("%PDF-1.4\n") << QStringLiteral("файл не является подготовленным отчётом этой программы");
        QByteArray newer = good;
        // Changes the low byte of the version from 1 to 2. The message must name the version and
        // not the checksum, so a file of a newer format is not reported as damaged.
        newer[header + 1] = 2;
        QTest::newRow("newer version") << newer
                                       << QStringLiteral("формат версии 2 не поддерживается этой версией программы (она читает версию 1)");
        QTest::newRow("cut in the header") << good.left(header + 10) << QStringLiteral("файл повреждён (данные обрываются)");
        QTest::newRow("cut in the pages") << good.left(good.size() - 5)
                                          << QStringLiteral("файл повреждён (контрольная сумма не совпадает)");
        QByteArray flipped = good;
        // Turns over the lowest bit of the last byte, the smallest possible change, with the
        // length as it was.
        flipped[flipped.size() - 1] = flipped[flipped.size() - 1] ^ 1;
        QTest::newRow("a changed byte") << flipped << QStringLiteral("файл повреждён (контрольная сумма не совпадает)");
        // The number fits 32 unsigned bits but would be negative if read as a signed one. It has
        // to be refused before space is set aside for that many pages.
        QTest::newRow("too many pages") << body([](QDataStream &out) { out << quint32(4000000000u); })
                                        << QStringLiteral("файл повреждён (число страниц: 4000000000 — больше допустимого)");
        // An acceptable number of pages with nothing after it. The message names the field at
        // which the data ended, the first one of the first page.
        QTest::newRow("pages missing") << body([](QDataStream &out) { out << quint32(3); })
                                       << QStringLiteral("файл повреждён (данные обрываются на поле «ширина листа»)");
        QTest::newRow("no paper") << body([&](QDataStream &out) { out << quint32(1); page(out, 0, 10, 0); })
                                  << QStringLiteral("файл повреждён (недопустимое значение: ширина листа)");
        // Beyond the page settings' 2 m; a thumbnail of a 10 × 10 m sheet alone takes a quarter of a gigabyte.
        auto sheets = [](QDataStream &out, quint32 count, double width, double height) {
            // Unlike `page` above, this writes the count itself and any number of equal, empty
            // sheets, with the height free to choose.
            out << count;
            for (quint32 i = 0; i < count; ++i)
                out << width << height << quint8(0) << 10.0 << 10.0 << 10.0 << 10.0 << quint32(0);
        };
        QTest::newRow("a sheet 10 m wide") << body([&](QDataStream &out) { sheets(out, 1, 10000, 297); })
                                           << QStringLiteral("файл повреждён (недопустимое значение: ширина листа)");
        QTest::newRow("a sheet 10 m tall") << body([&](QDataStream &out) { sheets(out, 1, 210, 10000); })
                                           << QStringLiteral("файл повреждён (недопустимое значение: высота листа)");
        QTest::newRow("a sheet just over 2 m") << body([&](QDataStream &out) { sheets(out, 1, 2000.5, 297); })
                                               << QStringLiteral("файл повреждён (недопустимое значение: ширина листа)");
        // More paper in all than 10,000 sheets of A3: 312 of the largest.
        QTest::newRow("too much paper") << body([&](QDataStream &out) { sheets(out, 312, 2000, 2000); })
                                        << QStringLiteral("файл повреждён (общая площадь листов больше допустимой)");
        // A left margin of 205 mm and 10 mm on the right make 215 mm on a sheet 210 mm wide. Each
        // value alone would be acceptable.
        QTest::newRow("margins wider than the paper")
            << body([&](QDataStream &out) { out << quint32(1); page(out, 210, 205, 0); })
            << QStringLiteral("файл повреждён (поля не помещаются на листе)");
        // The item's name claims 1,000 bytes and none follow. The length must be compared with
        // what is left before anything is read or reserved.
        QTest::newRow("text longer than the file")
            << body([&](QDataStream &out) { out << quint32(1); page(out, 210, 10, 1); out << quint32(1000); })
            << QStringLiteral("файл повреждён (данные обрываются)");
        // The bytes FF and FE do not occur in UTF-8 at all, so they cannot be taken for a cut-off
        // letter.
        QTest::newRow("not UTF-8")
            << body([&](QDataStream &out) { out << quint32(1); page(out, 210, 10, 1); out << quint32(2); out.writeRawData("\xff\xfe", 2); })
            << QStringLiteral("файл повреждён (текст не в кодировке UTF-8: имя элемента)");
        // Any comparison with NaN is false, so a check that looks only for values outside a range
        // would let it through.
        QTest::newRow("position not a number")
            << body([&](QDataStream &out) { out << quint32(1); page(out, 210, 10, 1); out << quint32(0) << qQNaN(); })
            << QStringLiteral("файл повреждён (недопустимое значение: положение элемента)");
        // Everything before the size is valid: an empty name, a place, an empty face. The reader
        // must therefore get as far as the font size to refuse the item.
        QTest::newRow("font size zero")
            << body([&](QDataStream &out) {
                   out << quint32(1);
                   page(out, 210, 10, 1);
                   out << quint32(0) << 0.0 << 0.0 << 1.0 << 1.0 << quint32(0) << qint32(0);
               })
            << QStringLiteral("файл повреждён (недопустимое значение: размер шрифта)");
        QTest::newRow("rule neither yes nor no")
            << body([&](QDataStream &out) {
                   out << quint32(1);
                   page(out, 210, 10, 1);
                   out << quint32(0) << 0.0 << 0.0 << 1.0 << 1.0 << quint32(0) << qint32(10) << quint8(7);
               })
            << QStringLiteral("файл повреждён (недопустимое значение: линия снизу)");
        // Zero pages are valid, so the single byte that follows is the one thing wrong.
        QTest::newRow("bytes after the pages") << body([](QDataStream &out) { out << quint32(0) << quint8(0); })
                                               << QStringLiteral("файл повреждён (лишние данные после последней страницы)");
        // A page holds a million characters of text, its items' names and faces included: a single text of
        // 60 million took 49 s and 2.2 GB to draw, a face of commas 10 s and 7 GB.
        auto item = [](QDataStream &out, const QString &family, const QString &text, qint32 points = 10) {
            // A string is its length in bytes, then its UTF-8 bytes. The length is not the number
            // of characters: "ж" takes two bytes, while the limits tested below count characters.
            const auto write = [&](const QString &value) {
                const QByteArray utf8 = value.toUtf8();
                out << quint32(utf8.size());
                out.writeRawData(utf8.constData(), int(utf8.size()));
            };
            write(QString());
            out << 0.0 << 0.0 << 200.0 << 100.0;
            write(family);
            out << points << quint8(0);
            write(text);
        };
        // The name and the face are empty, so the text alone is one character over the limit.
        QTest::newRow("a text of a million characters and one")
            << body([&](QDataStream &out) { out << quint32(1); page(out, 210, 10, 1); item(out, QString(), QString(1000001, u'ж')); })
            << QStringLiteral("файл повреждён (на странице 1 больше 1000000 знаков текста)");
        // Each item counts 499,996 + 5 for "Arial" = 500,001, together 1,000,002, though neither
        // is too long by itself. The empty page before them shows that the count is kept per page
        // and that the message gives the right number.
        QTest::newRow("a page's texts over a million characters together")
            << body([&](QDataStream &out) {
                   out << quint32(2);
                   page(out, 210, 10, 0);
                   page(out, 210, 10, 2);
                   item(out, QStringLiteral("Arial"), QString(499996, u'ж'));
                   item(out, QStringLiteral("Arial"), QString(499996, u'ж'));
               })
            << QStringLiteral("файл повреждён (на странице 2 больше 1000000 знаков текста)");
        QTest::newRow("a face of a million commas and one")
            << body([&](QDataStream &out) { out << quint32(1); page(out, 210, 10, 1); item(out, QString(1000001, u','), QStringLiteral("x")); })
            << QStringLiteral("файл повреждён (на странице 1 больше 1000000 знаков текста)");
        // Above 48 points Qt fills every letter as an outline: 41,000 of 49 points took 40 s to draw.
        QTest::newRow("letters of 49 points")
            << body([&](QDataStream &out) { out << quint32(1); page(out, 210, 10, 1); item(out, QStringLiteral("Arial"), QStringLiteral("Ж"), 49); })
            << QStringLiteral("файл повреждён (недопустимое значение: размер шрифта)");
        // Letters count by their area, as many as a million at 10 points: 100 texts of 100 letters at
        // 1,000 points took 14 s.
        const QString tooLarge = QStringLiteral("файл повреждён (на странице 1 больше 1000000 знаков текста в пересчёте на размер шрифта 10)");
        // 43,403 × 48² = 100,000,512, just above the 100,000,000 of a million letters at 10
        // points; one letter fewer is accepted in the test of the bounds above.
        QTest::newRow("letters of 48 points, one over a million at 10")
            << body([&](QDataStream &out) { out << quint32(1); page(out, 210, 10, 1); item(out, QStringLiteral("Arial"), QString(43403, u'Ж'), 48); })
            << tooLarge;
        // 500,000 × 10² = 50,000,000 and 125,001 × 20² = 50,000,400, together 400 over. The sum of
        // the letters, 625,001, is well below a million, so only the weighing by size can refuse
        // this page.
        QTest::newRow("texts of two sizes over it together")
            << body([&](QDataStream &out) {
                   out << quint32(1);
                   page(out, 210, 10, 2);
                   item(out, QStringLiteral("Arial"), QString(500000, u'ж'), 10);
                   item(out, QStringLiteral("Arial"), QString(125001, u'ж'), 20);
               })
            << tooLarge;
        // Every face, size and writing system is a font to look up: 10,000 faces took 5.9 s.
        const QString tooManyFonts = QStringLiteral("файл повреждён (на странице 1 больше 32 сочетаний гарнитуры, размера шрифта и письменности)");
        // Writes one page of 33 items, one more than the 32 fonts allowed. `text` has to write
        // exactly one item at each call to keep to the number announced.
        auto fonts = [&](const std::function<void(QDataStream &, int)> &text) {
            return body([&](QDataStream &out) {
                out << quint32(1);
                page(out, 210, 10, 33);
                for (int i = 0; i < 33; ++i)
                    text(out, i);
            });
        };
        QTest::newRow("33 faces")
            << fonts([&](QDataStream &out, int i) { item(out, QStringLiteral("Face%1").arg(i), QStringLiteral("ж")); }) << tooManyFonts;
        // The sizes run from 1 to 33, all of them permitted, since a size of 0 would be refused
        // for another reason.
        QTest::newRow("33 sizes") << fonts([&](QDataStream &out, int i) { item(out, QStringLiteral("Arial"), QStringLiteral("ж"), i + 1); })
                                  << tooManyFonts;
        // One face and one size, but each letter belongs to another writing system, so a single
        // item exceeds the limit on its own.
        QTest::newRow("33 writing systems in one text")
            << body([&](QDataStream &out) { out << quint32(1); page(out, 210, 10, 1); item(out, QStringLiteral("Arial"), writingSystems); })
            << tooManyFonts;
    }
    void damagedOrForeignBytesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        try {
            PreparedReportFile::decode(bytes);
            // QFAIL returns from the function and throws nothing, so the handler below sees only
            // refusals by the reader. Another kind of exception would fail the test as well.
            QFAIL("accepted");
        } catch (const ReportError &e) {
            QCOMPARE(e.message(), message);
        }
    }

    void printsToPdfWithTheRoutineOfThePreview()
    {
        ProgramFixture f(threeStudents());
        const QList<PreparedPage> pages = printedPages();
        const QString pdf = f.db.folder() + QStringLiteral("/out.pdf");
        // As the print dialog's "print to file" sets it up, under the usual umask.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Under this mask a new file would normally be readable by everyone, so the owner-only
        // permissions checked below must come from the printing routine. The call returns the old
        // mask, and the guard puts it back even if a check ends the test early.
        const mode_t umask = ::umask(022);
        const auto restoreUmask = qScopeGuard([umask] { ::umask(umask); });
        QCOMPARE(ReportPrinting::printPages(printer, pages, 0, QStringLiteral("Анкета студента")), 1);
        const QString text = pdfText(pdf, {QStringLiteral("-layout")});
        for (const char *expected : {"Анкета студента", "Информация о студенте", "Иванов", "Иформация об отце:"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        QCOMPARE(pdfPages(pdf), 1);
        // For a file that belongs to the current user Qt reports the same rights twice, as those
        // of the owner and as those of the user, so both pairs are expected.
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        QCOMPARE(QFileInfo(pdf).permissions(), ownerOnly);

        // Printed over, a file keeps the permissions its owner gave it.
        const auto shared = ownerOnly | QFile::ReadGroup;
        // Allows the group to read the file before it is printed over, which makes a difference
        // from the permissions of a new file visible.
        QVERIFY(QFile::setPermissions(pdf, shared));
        printer.setCopyCount(3);
        // The result counts the sheets written, copies included: three copies of one page give 3,
        // and the PDF really has three pages.
        QCOMPARE(ReportPrinting::printPages(printer, pages, 0, QStringLiteral("Анкета студента")), 3);
        QCOMPARE(pdfPages(pdf), 3);
        QCOMPARE(QFileInfo(pdf).permissions(), shared);
    }

    void pdfTextIsDrawnAtWholePoints_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("title") << 22;
        QTest::newRow("heading") << 18;
        QTest::newRow("item") << 10;
    }
    void pdfTextIsDrawnAtWholePoints()
    {
        QFETCH(int, points);
        QTemporaryDir folder;
        const QString word = QStringLiteral("НННН");
        // The box is much wider than the word even at 22 points, so it stays on one line and is
        // found as a single word.
        const QList<PdfWord> words = pdfWords(writePdfOf(folder.path(), QRectF(10, 10, 400, 60), points, word));
        QCOMPARE(words.size(), 1);
        QCOMPARE(words[0].text, word);
        // The word is as wide as its advances at that size (the substitute face's own metrics).
        QFont face(QStringLiteral("Liberation Sans"));
        face.setPixelSize(1000);
        face.setHintingPreference(QFont::PreferNoHinting);
        // The width of the word for a size of 1, measured at 1,000 pixels without hinting to keep
        // rounding out of it. If the word were 2.9 wide, a printed width of 29 points would mean
        // that it was drawn at 10. The tolerance of 0.03 rejects a size that is slightly scaled.
        const qreal em = QFontMetricsF(face).horizontalAdvance(word) / 1000;
        const qreal drawnPoints = words[0].box.width() / em;
        QVERIFY2(qAbs(drawnPoints - points) < 0.03, qPrintable(QStringLiteral("drawn at %1 pt").arg(drawnPoints)));
    }

    // Every caption of the questionnaire is printed whole in its own box, none losing a word to a
    // second line the box has no room for.
    void everyCaptionIsPrintedWhole()
    {
        const ReportTemplate &questionnaire = ReportTemplate::questionnaire();
        PreparedPage page{questionnaire.pageLayout, {}};
        // Items with a "[" in their content are left out. The others are printed with their
        // content as it stands, in the template's own box, size and rule.
        for (const TemplateItem &item : questionnaire.items)
            if (!item.content.contains(u'['))
                page.texts.append({item.name, item.box, QStringLiteral("Arial"), item.fontPoints(), item.bottomRule, item.content});
        // Without this the loop below would also pass if no caption had been collected.
        QVERIFY(page.texts.size() > 40);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("captions.pdf"));
        {
            // The inner block ends the writer's life before the file is read back.
            QPdfWriter writer(path);
            SheetWriter sheets(writer);
            sheets.write(page);
            sheets.finish();
        }
        const QList<PdfWord> words = pdfWords(path);
        for (const PreparedText &caption : page.texts) {
            // Boxes are measured from the margin, words in the PDF from the corner of the paper.
            // The margin of 37.8 units is therefore added, and 0.75 = 72 / 96 turns units into
            // points.
            const QRectF box = caption.box.translated(marginUnits, marginUnits);
            const QRectF inPoints(box.topLeft() * 0.75, box.size() * 0.75);
            QStringList printed;
            // A word belongs to the box that contains its centre. One pushed to a second line
            // below the box falls outside it, and the joined text then lacks that word.
            for (const PdfWord &word : words)
                if (inPoints.contains(word.box.center()))
                    printed << word.text;
            QCOMPARE(printed.join(u' '), caption.text.simplified());
        }
    }

    void aTabInAValueIsDrawnAlikeOnEveryDevice()
    {
        // A tab moves on to the next multiple of 80 units from the start of the item's text.
        const QRectF box(30, 10, 500, 19);
        // Margin, box, the text's inset of 2 units and the first tab stop: 37.8 + 30 + 2 + 80 =
        // 149.8 units, or 112.3 points in the PDF. This holds while the text before the tab is
        // narrower than 80 units.
        const qreal secondWordUnits = marginUnits + box.left() + 2 + 80;
        const QString value = QStringLiteral("г. Шахты\tул. Октябрьская, д. 120");
        QTemporaryDir folder;
        const QString pdf = writePdfOf(folder.path(), box, 10, value);
        const QList<PdfWord> words = pdfWords(pdf);
        QStringList texts;
        for (const PdfWord &w : words)
            texts << w.text;
        QCOMPARE(texts, (QStringList{QStringLiteral("г."), QStringLiteral("Шахты"), QStringLiteral("ул."),
                                     QStringLiteral("Октябрьская,"), QStringLiteral("д."), QStringLiteral("120")}));
        // words[2] is "ул.", the first word after the tab; the list compared above makes sure that
        // it is.
        QVERIFY2(qAbs(words[2].box.left() - secondWordUnits * 0.75) < 1,
                 qPrintable(QStringLiteral("PDF: at %1 pt").arg(words[2].box.left())));
        // Copied from the PDF, the spaces stay spaces.
        QVERIFY(!pdfText(pdf, {QStringLiteral("-layout")}).contains(u'\t'));

        // The preview's image: the first ink after the gap the tab leaves.
        constexpr int dpi = 192;
        // The same item as in the PDF, drawn at 192 dpi, so a unit is 2 pixels and the expected
        // place is about 299.6 pixels from the left edge.
        const PreparedPage page{ReportTemplate::questionnaire().pageLayout,
                                {{QStringLiteral("Memo"), box, QStringLiteral("Arial"), 10, false, value}}};
        const QImage image = PageDrawing::renderPage(page, dpi);
        const qreal scale = dpi / 96.0;
        const int top = qRound((marginUnits + box.top()) * scale);
        const int bottom = qRound((marginUnits + box.bottom()) * scale);
        // Looks through the rows of the item's box alone. A grey below 160 counts as ink, so the
        // faint edges left by smoothing do not.
        auto inkInColumn = [&](int x) {
            for (int y = top; y < bottom; ++y)
                if (qGray(image.pixel(x, y)) < 160)
                    return true;
            return false;
        };
        int x = qRound((marginUnits + box.left()) * scale);
        while (!inkInColumn(x))
            ++x;
        int gap = 0;
        // Counts blank columns in a row and begins again at each inked one. The search stops after
        // 12 units, 24 pixels here, which is far wider than the space inside "г. Шахты", so that
        // space is not mistaken for the tab.
        for (; x < image.width() && gap < 12 * scale; ++x)
            gap = inkInColumn(x) ? 0 : gap + 1;
        // The rest of the tab's gap is passed over, and x stops at the first ink of "ул.". It may
        // differ from the expected place by less than 3 units, 6 pixels, since a letter does not
        // start exactly at its origin.
        while (x < image.width() && !inkInColumn(x))
            ++x;
        QVERIFY2(qAbs(x - secondWordUnits * scale) < 3 * scale,
                 qPrintable(QStringLiteral("image: at %1 px, expected %2").arg(x).arg(secondWordUnits * scale)));
    }

    // `from` and `to` count from 1, as in the print dialog, while the sequence holds page indexes
    // from 0: pages 2 to 3 become 1, 2. A range of 4 to 9 in a report of four pages is cut to
    // index 3. Collated copies repeat the whole range, uncollated ones each page.
    void pageSequence_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("collate");
        QTest::addColumn<QList<int>>("sequence");
        QTest::newRow("all") << int(QPrinter::AllPages) << 0 << 0 << false << 1 << false << QList<int>{0, 1, 2, 3};
        QTest::newRow("range") << int(QPrinter::PageRange) << 2 << 3 << false << 1 << false << QList<int>{1, 2};
        QTest::newRow("current") << int(QPrinter::CurrentPage) << 0 << 0 << false << 1 << false << QList<int>{2};
        QTest::newRow("last first") << int(QPrinter::PageRange) << 1 << 2 << true << 1 << false << QList<int>{1, 0};
        QTest::newRow("collated copies") << int(QPrinter::PageRange) << 1 << 2 << false << 2 << true
                                         << QList<int>{0, 1, 0, 1};
        QTest::newRow("uncollated copies") << int(QPrinter::PageRange) << 1 << 2 << false << 2 << false
                                           << QList<int>{0, 0, 1, 1};
        QTest::newRow("range past the end") << int(QPrinter::PageRange) << 4 << 9 << false << 1 << false << QList<int>{3};
    }
    void pageSequence()
    {
        QFETCH(int, range);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, reverse);
        QFETCH(int, copies);
        QFETCH(bool, collate);
        QFETCH(QList<int>, sequence);
        QPrinter printer;
        // A printer in PDF mode needs no installed device, so the order of pages can be tested on
        // a machine that has none.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPrintRange(QPrinter::PrintRange(range));
        // The rows for all pages and for the current page have 0 here and leave the printer's
        // range unset.
        if (from > 0)
            printer.setFromTo(from, to);
        printer.setPageOrder(reverse ? QPrinter::LastPageFirst : QPrinter::FirstPageFirst);
        printer.setCopyCount(copies);
        printer.setCollateCopies(collate);
        // The report has four pages and the current one has index 2, which is why the row for the
        // current page expects 2.
        QCOMPARE(ReportPrinting::pageSequence(printer, 4, 2), sequence);
    }

    void withoutPrintersNothingIsPrinted()
    {
        ProgramFixture f(threeStudents());
        // The print action answers with a message box of its own when there is no printer. The
        // preview remains open behind it and is closed by printAndInspect.
        QVERIFY(printAndInspect([](PreviewWindow *preview) { action(preview, QStringLiteral("Print"))->trigger(); }));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(boxes[0].text, QStringLiteral("В вашей системе не установлено принтеров"));
    }
};

// The class is declared in a source file and not in a header, so the code that moc makes for its
// slots has to be included here, after the class.
TEST_MAIN(PrintTest)
#include "test_print.moc"
