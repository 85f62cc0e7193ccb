// The main window on a real database: its buttons, the summary panel, the list and its keys,
// start-up and the end of the program.
#include "records/engines/JournalSchema.h"
#include "records/Unit3.h"
#include "report/PreviewWindow.h"
#include "tests/ModalDialogs.h"
#include "tests/ProgramFixture.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "ui/DBEdit.h"
#include "ui/DBGrid.h"
#include "ui/DataSetTableModel.h"
#include "ui/Messages.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace MainWindowParts;

namespace {

// Works the main window through its buttons, boxes and list keys, then compares the data set's
// state and current record, what the widgets show and what the database holds. The fixture's keys
// follow the order of the students given to it, so f.keys[0] belongs to the first. Typing puts a
// record into editing, and a later move, save or close writes it; many tests look at both sides of
// that moment. Answers to modal boxes are queued before the action that raises them, and take()
// hands over the boxes so far and starts the count anew. The text rules are tested as plain
// functions, and start-up in a child process.
const QString surname = QStringLiteral("ФамилияСТ");
const QString group = QStringLiteral("Группа");

// The tests count on this order: rows 0 to 4 are Иванов, Петров, Сидорова, Орлов and Зайцева.
// ПИ-21 and ЭК-22 have two students apiece, not next to each other, and Петров's group is the bare
// number 21, which a filter for ПИ-21 must not catch.
QList<ProgramFixture::Student> fiveStudents()
{
    QList<ProgramFixture::Student> students;
    const char *names[][2] = {{"Иванов", "ПИ-21"}, {"Петров", "21"}, {"Сидорова", "ЭК-22"}, {"Орлов", "ПИ-21"},
                              {"Зайцева", "ЭК-22"}};
    for (const auto &n : names)
        students << ProgramFixture::Student{{surname, QString::fromUtf8(n[0])}, {group, QString::fromUtf8(n[1])},
                                            {QStringLiteral("ИмяСТ"), QStringLiteral("Имя")}};
    return students;
}

// Looks the box up by object name in the main window, so it can be used only while a fixture keeps
// Form1 alive.
QLineEdit *edit(const QString &name)
{
    return ProgramFixture::child<QLineEdit>(Form1, name);
}

// The surname the list shows in a row.
QString shownSurname(int row)
{
    // The cast is unchecked and relies on the list having exactly this model. A field's position
    // in the data set is not its column in the list, so the model translates one into the other.
    const auto *model = static_cast<const DataSetTableModel *>(grid()->model());
    return model->index(row, model->column(table().fieldIndex(surname))).data().toString();
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows pin the steps down: the folder goes, the name is cut at its first dot, the first
    // character stays and the rest becomes lower case. "C:/Prog/ANKETA.EXE" gives "ANKETA" and
    // then "Anketa", while "anKETA" keeps its small first letter. A name that starts with a dot
    // leaves nothing.
    void titleRule_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/anketa") << QStringLiteral("anketa");
        QTest::newRow("capitals with extension") << QStringLiteral("C:/Prog/ANKETA.EXE") << QStringLiteral("Anketa");
        QTest::newRow("first dot cuts") << QStringLiteral("/x/My.App.bin") << QStringLiteral("My");
        QTest::newRow("first character kept") << QStringLiteral("anKETA") << QStringLiteral("anketa");
        QTest::newRow("cyrillic") << QStringLiteral("/opt/АНКЕТА.exe") << QStringLiteral("Анкета");
        QTest::newRow("dot first") << QStringLiteral("/x/.hidden") << QString();
    }
    void titleRule()
    {
        QFETCH(QString, executable);
        QFETCH(QString, title);
        QCOMPARE(titleFromExecutable(executable), title);
    }

    // A title bar ends a caption it has no room for with "…": every box leaves room for its caption
    // in a bold face beside four title-bar buttons of 24 pixels.
    void boxesAreWideEnoughForTheirCaption_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("error") << 0;
        QTest::newRow("information") << 1;
        QTest::newRow("confirmation") << 2;
    }
    void boxesAreWideEnoughForTheirCaption()
    {
        QFETCH(int, kind);
        // No fixture here: the boxes are collected without a main window or a database.
        ModalBoxes boxes;
        if (kind == 0)
            showErrorMessage(QStringLiteral("Нет"));
        else if (kind == 1)
            showInformation(QStringLiteral("Да"));
        else
            confirmDelete();
        const auto seen = boxes.take();
        QCOMPARE(seen.size(), 1);
        // Measured in the font the box itself had, made bold, so the check follows the font of the
        // machine it runs on.
        QFont bold = seen[0].font;
        bold.setBold(true);
        // A caption 100 pixels wide in bold needs 100 + 96 = 196 pixels.
        const int needed = QFontMetrics(bold).horizontalAdvance(seen[0].caption) + 4 * 24;
        QVERIFY2(seen[0].width >= needed, qPrintable(QStringLiteral("%1 px for «%2», %3 needed")
                                                      .arg(seen[0].width).arg(seen[0].caption).arg(needed)));
    }

    // The rows agree with a comparison by character code: "5" (53), "?" (63) and letters lie above
    // "." (46) and get a full stop, while the space (32), "!" (33), the quote (39) and ")" (41)
    // lie below it and stay as they are. That is why "?" and "!" are treated differently.
    void runtimeFullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << QStringLiteral("Ошибка") << QStringLiteral("Ошибка.");
        QTest::newRow("digit") << QStringLiteral("код 5") << QStringLiteral("код 5.");
        QTest::newRow("question") << QStringLiteral("Как?") << QStringLiteral("Как?.");
        QTest::newRow("full stop") << QStringLiteral("Готово.") << QStringLiteral("Готово.");
        QTest::newRow("bang") << QStringLiteral("Стоп!") << QStringLiteral("Стоп!");
        QTest::newRow("quote") << QStringLiteral("'x'") << QStringLiteral("'x'");
        QTest::newRow("bracket") << QStringLiteral("(x)") << QStringLiteral("(x)");
        QTest::newRow("space") << QStringLiteral("x ") << QStringLiteral("x ");
        QTest::newRow("empty") << QString() << QString();
    }
    void runtimeFullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(withRuntimeFullStop(message), shown);
    }

    // Unlike the run-time rule, any last character but "." gets one.
    void startupFullStopRule_data()
    {
        // The same endings as for the run-time rule where the two differ: "!", ")" and a space now
        // get a full stop. Messages that go through the wrong function would show it in these
        // characters.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << QStringLiteral("Ошибка") << QStringLiteral("Ошибка.");
        QTest::newRow("question") << QStringLiteral("Как?") << QStringLiteral("Как?.");
        QTest::newRow("bang") << QStringLiteral("Стоп!") << QStringLiteral("Стоп!.");
        QTest::newRow("bracket") << QStringLiteral("(x)") << QStringLiteral("(x).");
        QTest::newRow("space") << QStringLiteral("x ") << QStringLiteral("x .");
        QTest::newRow("full stop") << QStringLiteral("Готово.") << QStringLiteral("Готово.");
        // An empty message has no last character to look at and stays empty, rather than becoming
        // a lone full stop.
        QTest::newRow("empty") << QString() << QString();
    }
    void startupFullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(withStartupFullStop(message), shown);
    }

    // Three states of the folder: no database file ends the program with code 1, a file without
    // the students' table is reported but the program still ends with 0, and a complete file
    // brings no box. An empty caption stands for "no box expected".
    void startUp_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        // The expected text is only the beginning of the message; the reason that follows it is
        // looked for separately at the end of startUp.
        QTest::newRow("missing file") << QStringLiteral("none") << 1 << QStringLiteral("Application Error")
                                      << QStringLiteral("Exception EDatabaseError in module startup_child at ");
        QTest::newRow("no table") << QStringLiteral("no table") << 0 << QStringLiteral("startup_child")
                                  << QStringLiteral("Файл «БД Анкета.mdb» не является реестром анкет этой программы: в нём нет таблицы «ИформацияОСтуденте».");
        QTest::newRow("ready") << QStringLiteral("ready") << 0 << QString() << QString();
    }
    void startUp()
    {
        QFETCH(QString, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        // Both folders are made for every row and removed at the end of the test. With "none" the
        // child is sent to the empty one, so the database is missing without touching the file
        // that TestDatabase holds.
        TestDatabase db;
        QTemporaryDir elsewhere;
        QString folder = db.folder();
        if (setup == QLatin1String("none"))
            folder = elsewhere.path();
        if (setup == QLatin1String("no table"))
            db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\""));
        // Runs a separate process, because exit code and start-up boxes belong to a whole program
        // run and not to a window made inside this test.
        const StartupRun start = runStartupChild(folder);
        QCOMPARE(start.exitCode, exitCode);
        if (caption.isEmpty()) {
            QVERIFY2(start.boxes.isEmpty(), qPrintable(start.boxes.join(u'\n')));
            return;
        }
        verifyOneCriticalBox(start.boxes, caption, text);
        // A failed check inside the helper returns from the helper and not from here. Without this
        // test the next line could index an empty list.
        if (QTest::currentTestFailed())
            return;
        // A reported box is one string with tabs between its parts, the caption first. section()
        // with start 2 skips two parts and keeps the rest, even if the message itself contains a
        // tab.
        const QString shown = start.boxes[0].section(u'\t', 2);
        if (setup == QLatin1String("none"))
            QVERIFY2(shown.contains(QStringLiteral("|Error reading std.Connected: Файл базы данных «БД Анкета.mdb» не найден")),
                     qPrintable(shown));
    }

    // «Сервис» → «О программе» tells the build's version, the register this window works on and
    // where the help is; Escape closes it.
    void aboutTellsTheVersionAndTheRegister()
    {
        ProgramFixture f(fiveStudents());
        QStringList shown;
        auto about = onModal<QDialog>([&](QDialog *window) {
            for (const char *name : {"versionLabel", "helpLabel"})
                shown << ProgramFixture::child<QLabel>(window, QString::fromLatin1(name))->text();
            shown << ProgramFixture::child<QLineEdit>(window, QStringLiteral("registerEdit"))->text();
            QTest::keyClick(window, Qt::Key_Escape);
        }, QStringLiteral("AboutWindow"));
        ProgramFixture::child<QAction>(Form1, QStringLiteral("aboutAction"))->trigger();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0], QStringLiteral("Версия " ANKETA_VERSION));
        QVERIFY2(shown[1].contains(QStringLiteral("man anketa")), qPrintable(shown[1]));
        QCOMPARE(shown[2], QDir::toNativeSeparators(QFileInfo(f.db.path()).absoluteFilePath()));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // By the title rule a program named ".Hidden" has an empty title; its boxes then show no caption
    // rather than leaving the title empty for the window system to fill with the program's name.
    void anEmptyTitleShowsNoCaption()
    {
        // The missing table is there to provoke a box, since a start without trouble would show no
        // caption to examine.
        TestDatabase db;
        db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\""));
        QTemporaryDir bin;
        const QString hidden = bin.path() + QStringLiteral("/.Hidden");
        // The title comes from the executable's file name, so the child is copied under the name
        // to be tested. If the copy fails there is nothing to start, and the test ends here.
        QVERIFY(QFile::copy(startupChildPath(), hidden));
        const StartupRun start = runStartupChild(db.folder(), {}, QProcessEnvironment::systemEnvironment(), hidden);
        QCOMPARE(start.exitCode, 0);
        QCOMPARE(start.boxes.size(), 1);
        const QString caption = start.boxes[0].section(u'\t', 0, 0);
        // The caption must be there and yet consist of white space: " " passes, "" and "Hidden" do
        // not.
        QVERIFY2(!caption.isEmpty() && caption.trimmed().isEmpty(), qPrintable(QStringLiteral("«%1»").arg(caption)));
    }

    void withoutTheTableTheWindowIsEmptyAndIdle()
    {
        // The second argument changes the database before the window opens it, so the message
        // about the missing table has already been collected when the constructor returns.
        ProgramFixture f({}, [](TestDatabase &db) { db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\"")); });
        auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Файл «БД Анкета.mdb» не является реестром анкет этой программы: в нём нет таблицы «ИформацияОСтуденте»."));
        QCOMPARE(grid()->model()->rowCount(), 0);
        // Unlike on an empty but open list, deleting does not even ask here. The search in Button2
        // does reach the data set and so reports that it is closed.
        click(QStringLiteral("Button5"));  // the navigator is idle: nothing is asked
        click(QStringLiteral("Button6"));
        QVERIFY(f.boxes.take().isEmpty());
        click(QStringLiteral("Button2"));
        boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("TInfSt: Cannot perform this operation on a closed dataset."));
    }

    // The captions mislead: "<<" and ">>" step by one record, while "<" and ">" jump to the first
    // and the last. From Зайцева "<<" leads to Орлов, "<" to Иванов and ">>" on to Петров. At
    // either end a further step leaves the record as it is and shows no message.
    void arrowsMoveAndStopAtTheEnds()
    {
        ProgramFixture f(fiveStudents());
        click(QStringLiteral("Button7"));  // "<<" on the first record
        QCOMPARE(current(), QStringLiteral("Иванов"));
        click(QStringLiteral("Button8"));  // ">"
        QCOMPARE(current(), QStringLiteral("Зайцева"));
        click(QStringLiteral("Button6"));  // ">>" on the last record
        QCOMPARE(current(), QStringLiteral("Зайцева"));
        click(QStringLiteral("Button7"));
        QCOMPARE(current(), QStringLiteral("Орлов"));
        click(QStringLiteral("Button9"));  // "<"
        QCOMPARE(current(), QStringLiteral("Иванов"));
        click(QStringLiteral("Button6"));
        // The summary panel and the list must both have followed the record, not just the data
        // set: the box shows Петров and the list's current row is 1.
        QCOMPARE(edit(QStringLiteral("DBEdit1"))->text(), QStringLiteral("Петров"));
        QCOMPARE(grid()->currentIndex().row(), 1);
        QVERIFY(f.boxes.seen().isEmpty());
    }

    // The button starts the search, not Enter. It compares whole values: «Орлов» is found, while
    // «Орл» is reported as not found and leaves the current record where it was.
    void search()
    {
        ProgramFixture f(fiveStudents());
        typeInto(edit(QStringLiteral("Edit1")), QStringLiteral("Орлов"));
        QTest::keyClick(edit(QStringLiteral("Edit1")), Qt::Key_Return);  // Enter does not search
        QCOMPARE(current(), QStringLiteral("Иванов"));
        click(QStringLiteral("Button2"));
        QCOMPARE(current(), QStringLiteral("Орлов"));
        QCOMPARE(edit(QStringLiteral("DBEdit1"))->text(), QStringLiteral("Орлов"));
        edit(QStringLiteral("Edit1"))->setText(QStringLiteral("Орл"));
        click(QStringLiteral("Button2"));
        QCOMPARE(current(), QStringLiteral("Орлов"));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Запись не найдена"));
        QCOMPARE(boxes[0].caption, applicationTitle());
        QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
        // The message is a plain one, with no icon and a single button, unlike the critical boxes
        // used for errors.
        QCOMPARE(boxes[0].buttons, QStringList{QStringLiteral("OK")});
    }

    void filterByGroup()
    {
        ProgramFixture f(fiveStudents());
        auto filter = [](const QString &text) {
            edit(QStringLiteral("Edit2"))->setText(text);
            click(QStringLiteral("Button3"));
        };
        // Lower case in the filter finds the group ПИ-21, so letter case does not count. Иванов
        // and Орлов remain, with the first of them current.
        filter(QStringLiteral("'пи-21'"));
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(current(), QStringLiteral("Иванов"));
        click(QStringLiteral("Button6"));
        // The step before this moved to Орлов. Had the filter been applied anew, the list would be
        // back on Иванов.
        filter(QStringLiteral("'пи-21'"));  // the same text again changes nothing
        QCOMPARE(current(), QStringLiteral("Орлов"));
        // Matches the whole group name: Петров's group 21 is found, ПИ-21 is not.
        filter(QStringLiteral("21"));  // a bare number
        QCOMPARE(grid()->model()->rowCount(), 1);
        QCOMPARE(current(), QStringLiteral("Петров"));
        QVERIFY(f.boxes.take().isEmpty());
    }

    // Starting from the list of one group, each text typed into the group box.
    void filterTexts_data()
    {
        // The text is a piece of a filter expression as well as a plain name: quoted text and
        // numbers can be followed by further clauses, and a bare name works without quotes. An
        // unknown group gives an empty list and no message. A text that cannot be read as a filter
        // brings one critical box.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");  // surnames
        QTest::addColumn<bool>("refused");       // reported, and the list stays as it was
        const QStringList before{"Сидорова", "Зайцева"};
        QTest::newRow("quoted name") << QStringLiteral("'пи-21'") << QStringList{"Иванов", "Орлов"} << false;
        QTest::newRow("bare number") << QStringLiteral("21") << QStringList{"Петров"} << false;
        QTest::newRow("further clauses") << QStringLiteral("'ПИ-21' OR Группа=21")
                                         << QStringList{"Иванов", "Петров", "Орлов"} << false;
        QTest::newRow("bare name") << QStringLiteral("ПИ-21") << QStringList{"Иванов", "Орлов"} << false;
        QTest::newRow("bare name of no group") << QStringLiteral("ТМ-24") << QStringList{} << false;
        QTest::newRow("empty: the whole list")
            << QString() << QStringList{"Иванов", "Петров", "Сидорова", "Орлов", "Зайцева"} << false;
        QTest::newRow("a quote that does not close") << QStringLiteral("'ПИ-21") << before << true;
        QTest::newRow("bare name with a quote") << QStringLiteral("ПИ-21'") << before << true;
    }
    void filterTexts()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        QFETCH(bool, refused);
        ProgramFixture f(fiveStudents());
        // Starts from Сидорова and Зайцева, a list that differs from the result of each accepted
        // row. A refused text that cleared the filter would show five students instead of these
        // two.
        edit(QStringLiteral("Edit2"))->setText(QStringLiteral("'ЭК-22'"));
        click(QStringLiteral("Button3"));
        edit(QStringLiteral("Edit2"))->setText(text);
        click(QStringLiteral("Button3"));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(boxes[0].icon, QMessageBox::Critical);
            QCOMPARE(boxes[0].caption, applicationTitle());
        }
        QStringList listed;
        // Reads column 2, the surname, row by row, so the comparison covers the order of the list
        // as well as its contents.
        for (int row = 0; row < grid()->model()->rowCount(); ++row)
            listed << grid()->model()->index(row, 2).data().toString();
        QCOMPARE(listed, shown);
    }

    // Starts from Петров, in the middle, to see where the list goes after a deletion. Cancel
    // leaves five records. OK removes him, and Сидорова, who followed him, becomes current.
    void deleteAsksFirst()
    {
        ProgramFixture f(fiveStudents());
        click(QStringLiteral("Button6"));
        f.boxes.answer(QStringLiteral("Cancel"));
        click(QStringLiteral("Button5"));
        QCOMPARE(f.db.rowCount(), 5);
        f.boxes.answer(QStringLiteral("OK"));
        click(QStringLiteral("Button5"));
        QCOMPARE(f.db.rowCount(), 4);
        QCOMPARE(current(), QStringLiteral("Сидорова"));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].caption, QStringLiteral("Confirm"));
        QCOMPARE(boxes[0].text, QStringLiteral("Delete record?"));
        QCOMPARE(boxes[0].icon, QMessageBox::Question);
        QCOMPARE(boxes[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        // Enter on the question therefore confirms the deletion.
        QCOMPARE(boxes[0].defaultButton, QStringLiteral("OK"));
    }

    // Another program changes the current record while «Delete record?» is open: the list waits
    // with it, and OK deletes nothing but tells of the change.
    void aDeleteIsNotConfirmedForValuesChangedUnderTheQuestion()
    {
        ProgramFixture f(fiveStudents());
        const QString before = current();
        f.boxes.answer(QStringLiteral("OK"), [&] {
            f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ФамилияСТ\" = 'Исправленная' WHERE \"Код\" = %1")
                          .arg(f.keys[0]));
            QTest::qWait(1000);  // longer than the list takes to follow another program
            QCOMPARE(current(), before);
        });
        click(QStringLiteral("Button5"));
        QCOMPARE(f.db.rowCount(), 5);
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("ФамилияСТ")), std::optional<QString>(QStringLiteral("Исправленная")));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[1].text.contains(QStringLiteral("изменена другим пользователем")) && boxes[1].text.contains(QStringLiteral("не удалена")),
                 qPrintable(boxes[1].text));
        QTRY_COMPARE(current(), QStringLiteral("Исправленная"));
    }

    // The button asks before the data set has been tried, so the question comes first and the
    // refusal of the empty data set second.
    void deleteOnAnEmptyListAsksThenReports()
    {
        ProgramFixture f;
        f.boxes.answer(QStringLiteral("OK"));
        click(QStringLiteral("Button5"));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].text, QStringLiteral("Delete record?"));
        QCOMPARE(boxes[1].text, QStringLiteral("TInfSt: Cannot perform this operation on an empty dataset."));
        // Ctrl+Delete in the list neither asks nor reports.
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(f.boxes.take().isEmpty());
    }

    // The list as shown: the group filter, the list's order, and the change just typed, which is
    // written first. A name typed without an extension gets the chosen format's.
    void exportWritesTheListAsShown()
    {
        ProgramFixture f(fiveStudents());
        edit(QStringLiteral("Edit2"))->setText(QStringLiteral("ЭК-22"));
        click(QStringLiteral("Button3"));
        click(QStringLiteral("Button6"));
        QLineEdit *name = edit(QStringLiteral("DBEdit1"));
        name->selectAll();
        typeInto(name, QStringLiteral("Зайцева-Ёлкина"));
        const QString chosen = f.db.folder() + QStringLiteral("/список");
        auto dialog = onModal<QFileDialog>([&](QFileDialog *d) {
            QCOMPARE(d->selectedNameFilter(), QStringLiteral("Книга Excel (*.xlsx)"));
            d->selectNameFilter(d->nameFilters().value(2));
            chooseFile(d, chosen);
        });
        ProgramFixture::child<QAction>(Form1, QStringLiteral("exportListAction"))->trigger();

        QCOMPARE(f.db.stored(f.keys[4], surname), QStringLiteral("Зайцева-Ёлкина"));
        QCOMPARE(current(), QStringLiteral("Зайцева-Ёлкина"));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Список записан в «%1.csv»: студентов 2").arg(chosen));
        QFile file(chosen + QStringLiteral(".csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 4);  // the headings, two students, and the end of the last line
        QVERIFY(lines[1].startsWith("\"Сидорова\";\"Имя\";"));
        QVERIFY(lines[2].startsWith("\"Зайцева-Ёлкина\";\"Имя\";"));
    }

    // The save dialog starts in the register's folder, not the working one, then where the list
    // went last; a name typed without its extension is asked about when the file with it exists.
    void exportAsksBeforeReplacingWhereItStarts()
    {
        ProgramFixture f(fiveStudents());
        const QString elsewhere = f.db.folder() + QStringLiteral("/рабочая");
        const QString chosenFolder = f.db.folder() + QStringLiteral("/выгрузки");
        QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(chosenFolder));
        const QString earlier = chosenFolder + QStringLiteral("/список.xlsx");
        {
            QFile file(earlier);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier");
        }
        WorkingDirectory working(elsewhere);
        QStringList startedIn;
        const auto choose = [&](const QString &typed, bool accepted) {
            auto dialog = onModal<QFileDialog>([&](QFileDialog *d) {
                startedIn << d->directory().absolutePath();
                d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
                static_cast<QDialog *>(d)->accept();  // a question about replacing is answered «Нет»
                if (!accepted) {
                    QVERIFY(d->isVisible());
                    d->reject();
                }
            });
            ProgramFixture::child<QAction>(Form1, QStringLiteral("exportListAction"))->trigger();
        };
        choose(chosenFolder + QStringLiteral("/список"), false);
        auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains(QStringLiteral("список.xlsx")), qPrintable(boxes[0].text));
        QCOMPARE(contentOf(earlier), QByteArray("earlier"));

        choose(chosenFolder + QStringLiteral("/новый"), true);
        choose(QStringLiteral("ещё"), true);
        boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].text, QStringLiteral("Список записан в «%1/ещё.xlsx»: студентов 5").arg(chosenFolder));
        QCOMPARE(startedIn, QStringList({f.db.folder(), f.db.folder(), chosenFolder}));
    }

    // Long work shows its progress; «Отмена» stops it: no file and no message, and the window goes on.
    void longWorkStopsAtCancel_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("export") << QStringLiteral("exportListAction");
        QTest::newRow("group list") << QStringLiteral("groupListAction");
    }
    void longWorkStopsAtCancel()
    {
        QFETCH(QString, action);
        ProgramFixture f({}, [](TestDatabase &db) {
            db.exec(QStringLiteral("INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\", \"Группа\", \"АдресПоПрописке\") "
                                   "SELECT 'Студентова' || x, 'Г-' || (x % 2000), 'г. Каменск, ул. Садовая, д. ' || x "
                                   "FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 150000) SELECT x FROM c)"));
        });
        const QString chosen = f.db.folder() + QStringLiteral("/список.ods");
        auto dialog = onModal<QFileDialog>([&](QFileDialog *d) { chooseFile(d, chosen); });
        QString label;
        auto progress = onModal<QProgressDialog>(
            [&](QProgressDialog *d) {
                label = d->labelText();
                QPushButton *cancel = d->findChild<QPushButton *>();
                QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
                QTest::mouseClick(cancel, Qt::LeftButton);
            },
            QStringLiteral("WorkProgress"));
        // The work's own progress, not the wait for the rest of the list.
        QTRY_VERIFY_WITH_TIMEOUT(table().isWhole(), 20000);
        ProgramFixture::child<QAction>(Form1, action)->trigger();
        QVERIFY2(!label.isEmpty(), "no progress shown");
        QVERIFY(f.boxes.take().isEmpty());
        // Nothing but the register, with the log and shared memory of its write-ahead log.
        QCOMPARE(QDir(f.db.folder()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("БД Анкета.mdb"), QStringLiteral("БД Анкета.mdb-shm"), QStringLiteral("БД Анкета.mdb-wal")}));
        QCOMPARE(table().recordCount(), 150000);
    }

    // The list as shown, group by group, in the preview: the filter, the list's order, the change
    // just typed.
    void groupListPreviewsTheListAsShown()
    {
        ProgramFixture f(fiveStudents());
        edit(QStringLiteral("Edit2"))->setText(QStringLiteral("'ПИ-21' OR Группа='ЭК-22'"));
        click(QStringLiteral("Button3"));
        QLineEdit *name = edit(QStringLiteral("DBEdit1"));
        name->selectAll();
        typeInto(name, QStringLiteral("Иванова"));
        QList<PreparedPage> pages;
        auto inspection = onModal<PreviewWindow>([&](PreviewWindow *preview) {
            const auto closer = qScopeGuard([preview] { preview->close(); });
            QTRY_VERIFY(preview->isFilled());
            pages = preview->pages();
        });
        ProgramFixture::child<QAction>(Form1, QStringLiteral("groupListAction"))->trigger();
        QCOMPARE(f.db.stored(f.keys[0], surname), QStringLiteral("Иванова"));
        const auto shown = [&](int page, const QString &item) {
            QStringList texts;
            for (const PreparedText &t : pages[page].texts)
                if (t.name == item)
                    texts << t.text;
            return texts;
        };
        QCOMPARE(pages.size(), 2);
        QCOMPARE(shown(0, QStringLiteral("Heading")), QStringList{QStringLiteral("Список студентов группы ПИ-21")});
        QCOMPARE(shown(0, QStringLiteral("Name")), QStringList({QStringLiteral("Иванова Имя "), QStringLiteral("Орлов Имя ")}));
        QCOMPARE(shown(1, QStringLiteral("Name")),
                 QStringList({QStringLiteral("Сидорова Имя "), QStringLiteral("Зайцева Имя ")}));
        QCOMPARE(shown(1, QStringLiteral("PageNumber")), QStringList{QStringLiteral("группа ЭК-22, стр. 1 из 1")});
    }

    // Typing changes the record in memory only: the state is Edit and the database still holds
    // «Иванов». The next step in the list writes it and then moves on.
    void summaryEditIsWrittenByTheNextMove()
    {
        ProgramFixture f(fiveStudents());
        QLineEdit *name = edit(QStringLiteral("DBEdit1"));
        name->selectAll();
        typeInto(name, QStringLiteral("Иванова"));
        QCOMPARE(table().state(), DataSetState::Edit);
        QCOMPARE(f.db.stored(f.keys[0], surname), QStringLiteral("Иванов"));
        QTest::keyClick(name, Qt::Key_Escape);  // puts back the stored value, stays in editing
        QCOMPARE(name->text(), QStringLiteral("Иванов"));
        // Escape leaves the restored text selected, so the typing that follows replaces it instead
        // of adding to it.
        QCOMPARE(name->selectedText(), QStringLiteral("Иванов"));
        typeInto(name, QStringLiteral("Иванова"));
        click(QStringLiteral("Button6"));
        QCOMPARE(f.db.stored(f.keys[0], surname), QStringLiteral("Иванова"));
        QCOMPARE(current(), QStringLiteral("Петров"));
        // The row that was left must show the new value too, although the current record is now
        // Петров.
        QCOMPARE(grid()->model()->index(0, 2).data().toString(), QStringLiteral("Иванова"));
    }

    // 30 letters are typed and the first 20 stay, the size of the group field. Characters beyond
    // the limit are dropped without a message.
    void summaryTypingIsLimitedToTheFieldSize()
    {
        ProgramFixture f(fiveStudents());
        QLineEdit *groupEdit = edit(QStringLiteral("DBEdit10"));
        groupEdit->selectAll();
        typeInto(groupEdit, QString(30, QChar(u'Ж')));
        QCOMPARE(groupEdit->text(), QString(20, QChar(u'Ж')));
    }

    // The limit holds for typing and not for display. If the box cut what it loads, the clerk
    // would see 20 of the 30 characters and could save the shortened text.
    void overlongStoredValueIsShownWhole()
    {
        const QString imported(30, QChar(u'Щ'));  // longer than the group's 20 characters
        ProgramFixture f({{{surname, QStringLiteral("Длинный")}, {group, imported}}});
        QCOMPARE(edit(QStringLiteral("DBEdit10"))->text(), imported);
    }

    void refusedWriteStopsTheMoveAndKeepsTheText()
    {
        ProgramFixture f(fiveStudents());
        // The trigger makes the database refuse each update of the table, which gives a write
        // error at a chosen moment without damaging the file.
        f.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"ИформацияОСтуденте\" "
                                 "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END"));
        QLineEdit *name = edit(QStringLiteral("DBEdit2"));
        name->selectAll();
        typeInto(name, QStringLiteral("Пётр"));
        click(QStringLiteral("Button6"));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        // The database's own message, with the full stop added by the run-time rule.
        QCOMPARE(boxes[0].text, QStringLiteral("запись запрещена."));
        // The move is given up together with the write: the record, the typed text and the editing
        // state remain, so nothing has to be typed again.
        QCOMPARE(current(), QStringLiteral("Иванов"));
        QCOMPARE(name->text(), QStringLiteral("Пётр"));
        QCOMPARE(table().state(), DataSetState::Edit);
        f.db.exec(QStringLiteral("DROP TRIGGER refuse"));
        // With the obstacle gone the same click writes what was kept.
        click(QStringLiteral("Button6"));
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("ИмяСТ")), QStringLiteral("Пётр"));
    }

    // Under its buttons the list says when it does not follow every change by the journal, and
    // says no more once it does again; a change it cannot take in is told there too.
    void theListSaysWhenItDoesNotFollowTheJournal()
    {
        ProgramFixture f(fiveStudents());
        auto *status = ProgramFixture::child<QLabel>(Form1, QStringLiteral("listStatus"));
        QVERIFY(!status->isVisible());
        const auto rename = [&](const QString &name) {
            return QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ИмяСТ\" = '%1' WHERE \"Код\" = %2")
                .arg(name, QString::number(f.keys[0]));
        };
        // A bulk fill names no record: the whole table is read.
        QCOMPARE(runProgram(QStringLiteral("sqlite3"), QString(),
                            {f.db.path(), QStringLiteral("INSERT INTO \"Журнал\" (\"Действие\") VALUES ('fill'); ") +
                                              rename(QStringLiteral("Пётр"))})
                     .exitCode,
                 0);
        QTRY_VERIFY(status->isVisible());
        QVERIFY2(status->text().startsWith(QStringLiteral("Список обновлён чтением всей таблицы")), qPrintable(status->text()));
        QCOMPARE(current(QStringLiteral("ИмяСТ")), QStringLiteral("Пётр"));
        f.db.exec(rename(QStringLiteral("Павел")));
        QTRY_VERIFY(!status->isVisible());
        QCOMPARE(current(QStringLiteral("ИмяСТ")), QStringLiteral("Павел"));
        // Columns changed under the open list: it stops following, and says so.
        f.db.exec(QStringLiteral("ALTER TABLE \"ИформацияОСтуденте\" ADD COLUMN \"Лишнее\" TEXT"));
        f.db.exec(rename(QStringLiteral("Пров")));
        QTRY_VERIFY(status->isVisible());
        QVERIFY2(status->text().startsWith(QStringLiteral("Список не обновляется сам: Столбцы таблицы")), qPrintable(status->text()));
        QVERIFY(f.boxes.take().isEmpty());
    }

    // The list follows another program's writes while the clerk types: the box keeps the typed
    // text and its cursor, the current row and the scroll position stay.
    void otherProgramsChangesNeverDisturbTyping()
    {
        QList<ProgramFixture::Student> students;
        // Sixty students are more than the window shows at once, so rows can vanish above the
        // visible part.
        for (int i = 0; i < 60; ++i)
            students << ProgramFixture::Student{{surname, QStringLiteral("Студент %1").arg(i)}};
        ProgramFixture f(students);
        grid()->setFocus();
        table().moveTo(30);
        // Lets the list finish its pending scrolling before the positions are noted.
        QCoreApplication::processEvents();
        const int scrolled = grid()->verticalScrollBar()->value();
        const int top = grid()->rowAt(0);
        // Rows 0 and 1 are deleted later and must lie out of sight, or the visible rows could not
        // stay in place.
        QVERIFY(top > 5);
        const QString topStudent = shownSurname(top);
        QLineEdit *name = edit(QStringLiteral("DBEdit1"));
        name->setFocus();
        name->selectAll();
        typeText(name, QStringLiteral("Моя"));
        const QString studentTable = QStringLiteral("\"ИформацияОСтуденте\"");
        // Four writes from outside: to the record being typed in, to the one after it, a deletion
        // below and two above. That leaves 60 - 3 = 57 rows, and the student of row 31 moves to
        // row 29.
        f.db.exec(QStringLiteral("UPDATE %1 SET \"ФамилияСТ\" = 'Чужая' WHERE \"Код\" = %2").arg(studentTable).arg(f.keys[30]));
        f.db.exec(QStringLiteral("UPDATE %1 SET \"ФамилияСТ\" = 'Изменён' WHERE \"Код\" = %2").arg(studentTable).arg(f.keys[31]));
        f.db.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(studentTable).arg(f.keys[59]));
        f.db.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" IN (%2, %3)").arg(studentTable).arg(f.keys[0]).arg(f.keys[1]));
        // Notice of outside writes arrives through the event loop, so the test waits here. The
        // remaining checks can follow directly.
        QTRY_COMPARE(shownSurname(29), QStringLiteral("Изменён"));
        QCOMPARE(grid()->model()->rowCount(), 57);
        typeText(name, QStringLiteral("-ещё"));
        QCOMPARE(name->text(), QStringLiteral("Моя-ещё"));
        // «Моя» is 3 characters and «-ещё» 4. A box that reloaded its text meanwhile would show
        // «Чужая» or have its cursor elsewhere.
        QCOMPARE(name->cursorPosition(), 7);
        QCOMPARE(table().recNo(), 28);  // the same student, two rows above gone
        QCOMPARE(grid()->currentIndex().row(), 28);
        // The rows on screen stay where they were: the list moved up by the two rows above it.
        QCOMPARE(shownSurname(grid()->rowAt(0)), topStudent);
        // The scroll bar counts pixels: with rows 20 high, a position of 400 becomes 360. The
        // number must change for the picture to stand still.
        QCOMPARE(grid()->verticalScrollBar()->value(), scrolled - 2 * grid()->rowHeight(0));
        QVERIFY(f.boxes.take().isEmpty());
    }

    // Deleted elsewhere, the current student is struck out in the list until the clerk moves;
    // F5 reads the whole register at once.
    void currentStudentDeletedElsewhereIsStruckOutAndF5ReadsAgain()
    {
        ProgramFixture f(fiveStudents());
        const QString studentTable = QStringLiteral("\"ИформацияОСтуденте\"");
        f.db.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(studentTable).arg(f.keys[0]));
        // The deleted row keeps its place for now, struck out, and the panel still shows its
        // values. The next row has no font of its own, so the mark applies to the one student.
        QTRY_VERIFY(grid()->model()->index(0, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        QCOMPARE(edit(QStringLiteral("DBEdit1"))->text(), QStringLiteral("Иванов"));
        QVERIFY(!grid()->model()->index(1, 0).data(Qt::FontRole).isValid());
        click(QStringLiteral("Button6"));
        // Leaving the record is what removes the row; Петров moves up to row 0.
        QCOMPARE(grid()->model()->rowCount(), 4);
        QCOMPARE(edit(QStringLiteral("DBEdit1"))->text(), QStringLiteral("Петров"));

        f.db.exec(QStringLiteral("UPDATE %1 SET \"ФамилияСТ\" = 'Петрова' WHERE \"Код\" = %2").arg(studentTable).arg(f.keys[1]));
        QTest::keyClick(Form1, Qt::Key_F5);  // before the notice of the change is taken
        // Compared at once and without waiting, so F5 must have read the data again before the key
        // press returns.
        QCOMPARE(edit(QStringLiteral("DBEdit1"))->text(), QStringLiteral("Петрова"));
        QCOMPARE(shownSurname(0), QStringLiteral("Петрова"));
    }

    // Destroyed elsewhere (anketa-db erase) while the clerk types into it: the list tells who
    // destroyed it and when, and «Сохранить» drops what was typed rather than writing it anew.
    void currentStudentDestroyedElsewhereIsToldAndDropped()
    {
        ProgramFixture f(fiveStudents());
        QLineEdit *name = edit(QStringLiteral("DBEdit2"));
        name->selectAll();
        typeInto(name, QStringLiteral("Мой"));
        const ToolRun erase =
            runTool(f.db.folder(), {QStringLiteral("erase"), f.db.path(), QString::number(f.keys[0]), QStringLiteral("--yes"),
                                    QStringLiteral("--reason"), QStringLiteral("отзыв согласия")});
        QVERIFY2(erase.exitCode == 0, qPrintable(erase.err));
        const QString destroyed =
            QStringLiteral("Запись с кодом %1 уничтожена пользователем «%2» ").arg(QString::number(f.keys[0]), JournalSchema::accountName());
        QTRY_VERIFY(grid()->model()->index(0, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        const QString hint = grid()->model()->index(0, 0).data(Qt::ToolTipRole).toString();
        QVERIFY2(hint.startsWith(destroyed), qPrintable(hint));
        QCOMPARE(name->text(), QStringLiteral("Мой"));
        click(QStringLiteral("Button11"));
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.startsWith(destroyed) && boxes[0].text.endsWith(QStringLiteral("ваши изменения в ней отброшены.")),
                 qPrintable(boxes[0].text));
        QCOMPARE(grid()->model()->rowCount(), 4);
        QCOMPARE(current(), QStringLiteral("Петров"));
        QCOMPARE(name->text(), QStringLiteral("Имя"));
        click(QStringLiteral("Button11"));
        QVERIFY(f.boxes.take().isEmpty());
        QCOMPARE(f.db.rowCount(), 4);
    }

    // Another program on the same file changes, then deletes, the record being edited here.
    void conflictWithAnotherProgramIsToldAndCanBeLeft()
    {
        ProgramFixture f(fiveStudents());
        // This local name hides the function table() within the test, so the state is examined
        // through current(), the widgets and the list.
        const QString table = QStringLiteral("\"ИформацияОСтуденте\"");
        QLineEdit *name = edit(QStringLiteral("DBEdit2"));
        name->selectAll();
        typeInto(name, QStringLiteral("Мой"));
        f.db.exec(QStringLiteral("UPDATE %1 SET \"ИмяСТ\" = 'Чужой', \"Группа\" = 'ТМ-9' WHERE \"Код\" = %2")
                      .arg(table).arg(f.keys[0]));
        // The first attempt to leave finds the record changed, reports it and stays. The typed
        // name is kept, while the field not touched here takes the other program's value.
        click(QStringLiteral("Button6"));
        auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains(QStringLiteral("изменена другим пользователем")), qPrintable(boxes[0].text));
        QCOMPARE(current(), QStringLiteral("Иванов"));
        QCOMPARE(name->text(), QStringLiteral("Мой"));
        QCOMPARE(edit(QStringLiteral("DBEdit10"))->text(), QStringLiteral("ТМ-9"));  // the other change shows
        QCOMPARE(grid()->model()->index(0, 1).data().toString(), QStringLiteral("ТМ-9"));
        // The next move asks first; writing over is a choice.
        f.boxes.answer(QStringLiteral("Записать мои изменения поверх"));
        click(QStringLiteral("Button6"));
        boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        // The question names the field with both values, so the choice is made knowing what would
        // be lost.
        QVERIFY2(boxes[0].text.contains(QStringLiteral("Имя: ваше «Мой», записано другим пользователем «Чужой»")),
                 qPrintable(boxes[0].text));
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("ИмяСТ")), QStringLiteral("Мой"));
        // After writing over, the move that was asked for is carried out.
        QCOMPARE(current(), QStringLiteral("Петров"));

        // Deleted meanwhile: the record is offered as a new one; Escape in the list drops it.
        name->selectAll();
        typeInto(name, QStringLiteral("Пётр"));
        f.db.exec(QStringLiteral("DELETE FROM %1 WHERE \"Код\" = %2").arg(table).arg(f.keys[1]));
        click(QStringLiteral("Button6"));
        boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains(QStringLiteral("удалена другим пользователем")), qPrintable(boxes[0].text));
        QCOMPARE(name->text(), QStringLiteral("Пётр"));
        // "*" marks a new record: the deleted one stays in the list as a row that could be
        // inserted again. Escape gives it up, and four students remain both in the list and in the
        // database.
        QCOMPARE(grid()->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("*"));
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_Escape);
        QCOMPARE(grid()->model()->rowCount(), 4);
        QCOMPARE(current(), QStringLiteral("Сидорова"));
        QCOMPARE(f.db.rowCount(), 4);
    }

    // With no record to edit, the first letter starts an insert and must not be lost on the way.
    // The next step writes the record; as there is no other, it stays current.
    void typingOnAnEmptyListStartsANewRecord()
    {
        ProgramFixture f;
        typeInto(edit(QStringLiteral("DBEdit1")), QStringLiteral("Новиков"));
        QCOMPARE(edit(QStringLiteral("DBEdit1"))->text(), QStringLiteral("Новиков"));
        QCOMPARE(table().state(), DataSetState::Insert);
        click(QStringLiteral("Button6"));
        QCOMPARE(f.db.rowCount(), 1);
        QCOMPARE(current(), QStringLiteral("Новиков"));
        QCOMPARE(grid()->model()->rowCount(), 1);
    }

    void gridInsertAndEscape()
    {
        ProgramFixture f(fiveStudents());
        grid()->setFocus();
        click(QStringLiteral("Button6"));
        grid()->setFocus();
        // Insert puts the new row at the current position, 1, and pushes Петров down. It counts as
        // a row of the list before it is saved, which makes 6.
        QTest::keyClick(grid(), Qt::Key_Insert);
        QCOMPARE(table().state(), DataSetState::Insert);
        QCOMPARE(table().recNo(), 1);
        QCOMPARE(grid()->model()->rowCount(), 6);
        QCOMPARE(grid()->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("*"));
        typeText(grid(), QStringLiteral("ТМ"));  // opens the cell editor
        // Two Escapes do two different things: the one sent to the cell editor ends the typing
        // there, and the one sent to the list cancels the new record. The state check between them
        // keeps the first from doing both.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // undoes the typing in the cell
        QCOMPARE(table().state(), DataSetState::Insert);
        QTest::keyClick(grid(), Qt::Key_Escape);  // drops the new record
        QCOMPARE(table().state(), DataSetState::Browse);
        QCOMPARE(grid()->model()->rowCount(), 5);
        QCOMPARE(current(), QStringLiteral("Петров"));
        QCOMPARE(f.db.rowCount(), 5);
    }

    void gridCellEditIsWrittenByTheNextMove()
    {
        ProgramFixture f(fiveStudents());
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(0, 1));
        // The first letter goes to the list and becomes the editor's first character. From then on
        // the editor has the focus, so the rest must be sent to the focus widget: «А» and «Т-20»
        // give «АТ-20».
        typeText(grid(), QStringLiteral("А"));  // opens the cell editor with what was typed
        typeText(QApplication::focusWidget(), QStringLiteral("Т-20"));
        QCOMPARE(table().state(), DataSetState::Edit);  // typing starts the edit
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the editor hands its text over
        // The editor passes its text on through the event loop after Return, so the panel is given
        // time to follow.
        QTRY_COMPARE(edit(QStringLiteral("DBEdit10"))->text(), QStringLiteral("АТ-20"));
        // Down leaves the record, and this is what writes it.
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(f.db.stored(f.keys[0], group), QStringLiteral("АТ-20"));
        QCOMPARE(current(), QStringLiteral("Петров"));
    }

    // Down past the last row opens a new record at position 5, counted from 0. As nothing was
    // typed into it, losing the focus cancels it and no empty student reaches the database.
    void gridDownOnTheLastRowAppendsAndLeavingDropsIt()
    {
        ProgramFixture f(fiveStudents());
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(current(), QStringLiteral("Зайцева"));
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(table().state(), DataSetState::Insert);
        QCOMPARE(table().recNo(), 5);
        edit(QStringLiteral("Edit1"))->setFocus(Qt::TabFocusReason);  // the list loses the focus
        QTRY_COMPARE(table().state(), DataSetState::Browse);
        QCOMPARE(grid()->model()->rowCount(), 5);
        QCOMPARE(f.db.rowCount(), 5);
    }

    // On the last row read while the rest of a large list is still being read, Down and Tab from
    // the last cell go on to the next student, read first, and make no new record.
    void gridPastTheRowsReadSoFarGoesOnToTheNextStudent_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Down") << int(Qt::Key_Down);
        QTest::newRow("Tab from the last cell") << int(Qt::Key_Tab);
    }
    void gridPastTheRowsReadSoFarGoesOnToTheNextStudent()
    {
        QFETCH(int, key);
        ProgramFixture f({}, [](TestDatabase &db) {
            db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                                   "INSERT INTO \"ИформацияОСтуденте\" (\"ФамилияСТ\") SELECT 'Студент ' || i FROM n"));
        });
        {
            const auto holding = table().askingAboutCurrent();  // the rest held back meanwhile
            QVERIFY(!table().isWhole());
            table().moveTo(table().recordCount() - 1);
        }
        const QString lastRead = current();
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(table().recNo(), grid()->model()->columnCount() - 1));
        QVERIFY(!table().isWhole());
        QTest::keyClick(grid(), Qt::Key(key));
        QCOMPARE(table().state(), DataSetState::Browse);
        QVERIFY(table().isWhole());
        QCOMPARE(current(), QStringLiteral("Студент %1").arg(lastRead.mid(8).toInt() + 1));
        QCOMPARE(f.db.rowCount(), 100000);
    }

    void gridCellEditorChangesOnlyWhatIsTyped()
    {
        const QString imported(30, QChar(u'Щ'));  // longer than the group's 20 characters
        ProgramFixture f({{{surname, QStringLiteral("Длинный")}, {group, imported}},
                          {{surname, QStringLiteral("Без группы")}}});
        grid()->setFocus();
        // Opened on a long stored value and left without typing: the value stays whole.
        grid()->setCurrentIndex(grid()->model()->index(0, 1));
        // The editor is opened and confirmed with its text untouched. Were the text handed over
        // regardless, the 30 characters could come back cut to 20.
        QTest::keyClick(grid(), Qt::Key_F2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(f.db.stored(f.keys[0], group), imported);
        // Passing through an empty cell while editing the record keeps "no value".
        typeInto(edit(QStringLiteral("DBEdit2")), QStringLiteral("Пётр"));
        grid()->setFocus();
        // The same for an empty cell, this time with the record already in editing, so that the
        // following move really writes it.
        QTest::keyClick(grid(), Qt::Key_F2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(grid()->hasFocus());  // the editor has closed
        QTest::keyClick(grid(), Qt::Key_Up);
        QCOMPARE(f.db.stored(f.keys[1], QStringLiteral("ИмяСТ")), QStringLiteral("Пётр"));
        // nullopt means no value in the database; an empty string in its place would fail.
        QCOMPARE(f.db.stored(f.keys[1], group), std::nullopt);
    }

    // The new row is at position 5. Up drops it and lands on row 4, the last student, rather than
    // skipping to row 3; the second Up moves on normally.
    void gridUpFromAnUntouchedNewRowDropsIt()
    {
        ProgramFixture f(fiveStudents());
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(table().state(), DataSetState::Insert);
        QTest::keyClick(grid(), Qt::Key_Up);
        QCOMPARE(table().state(), DataSetState::Browse);
        QCOMPARE(current(), QStringLiteral("Зайцева"));
        QCOMPARE(grid()->currentIndex().row(), 4);  // the list keeps its place
        QTest::keyClick(grid(), Qt::Key_Up);
        QCOMPARE(current(), QStringLiteral("Орлов"));
        // On an empty list the new row is the top one.
        table().setFilter(QStringLiteral("Группа='нет такой'"));
        QTest::keyClick(grid(), Qt::Key_Down);
        QCOMPARE(table().state(), DataSetState::Insert);
        QTest::keyClick(grid(), Qt::Key_Up);
        QCOMPARE(table().state(), DataSetState::Browse);
        QCOMPARE(grid()->model()->rowCount(), 0);
    }

    void gridAfterARefusedMoveShowsOnlyTheCurrentRecord()
    {
        ProgramFixture f(fiveStudents());
        f.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"ИформацияОСтуденте\" "
                                 "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END"));
        typeInto(edit(QStringLiteral("DBEdit2")), QStringLiteral("Пётр"));
        const QModelIndex clicked = grid()->model()->index(2, 2);
        // visualRect() gives viewport coordinates, so the click has to go to the viewport and not
        // to the list widget.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(clicked).center());
        QCOMPARE(f.boxes.take().size(), 1);
        QCOMPARE(table().recNo(), 0);
        QCOMPARE(grid()->currentIndex().row(), 0);
        // A click changes the view's own selection, and the refused write must not leave it on row
        // 2. All selected cells have to lie in row 0, where the data set stayed.
        const QModelIndexList selected = grid()->selectionModel()->selectedIndexes();
        QVERIFY(!selected.isEmpty());
        for (const QModelIndex &index : selected)
            QCOMPARE(index.row(), 0);
    }

    // In both cases the new row is the top one, so Up has no row to move to. The typed text must
    // nevertheless be written and not dropped like an untouched row.
    void gridUpFromANewRowWithTypedTextWritesIt_data()
    {
        QTest::addColumn<bool>("emptyList");
        QTest::newRow("empty list") << true;
        QTest::newRow("inserted on the top row") << false;
    }
    void gridUpFromANewRowWithTypedTextWritesIt()
    {
        QFETCH(bool, emptyList);
        ProgramFixture f(emptyList ? QList<ProgramFixture::Student>{} : fiveStudents());
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(0, 2));
        // The empty list gets no Insert key: there the first typed letter starts the record.
        if (!emptyList)
            QTest::keyClick(grid(), Qt::Key_Insert);
        typeText(grid(), QStringLiteral("Н"));
        typeText(QApplication::focusWidget(), QStringLiteral("овиков"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(grid()->hasFocus());
        QCOMPARE(table().state(), DataSetState::Insert);
        QTest::keyClick(grid(), Qt::Key_Up);
        QVERIFY(f.boxes.seen().isEmpty());
        QCOMPARE(table().state(), DataSetState::Browse);
        QCOMPARE(f.db.rowCount(), emptyList ? 1 : 6);
        // The record stays current at position 0 after the write, and the list's current cell
        // shows the new surname.
        QCOMPARE(table().recNo(), 0);
        QCOMPARE(grid()->currentIndex().data().toString(), QStringLiteral("Новиков"));
    }

    void gridTypingInACellPutsTheRecordIntoEditing()
    {
        ProgramFixture f(fiveStudents());
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(1, 2));
        QCOMPARE(grid()->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("►"));
        // Looking into a cell is not a change: the row header keeps "►" and turns to "I" with the
        // first typed letter.
        QTest::keyClick(grid(), Qt::Key_F2);  // an open editor alone changes nothing
        QCOMPARE(table().state(), DataSetState::Browse);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        typeText(QApplication::focusWidget(), QStringLiteral("а"));
        QCOMPARE(table().state(), DataSetState::Edit);
        QCOMPARE(grid()->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("I"));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Петрова"));
        // The change of state must not close or reload the open editor, so a second letter is
        // typed after it: «Петрова» becomes «Петровая».
        typeText(editor, QStringLiteral("я"));
        QCOMPARE(editor->text(), QStringLiteral("Петровая"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(current(), QStringLiteral("Петровая"));
    }

    // Adding a row changes the list under the current cell. The cursor must be on the new row in
    // the same column, not back in the first visible one.
    void gridInsertKeepsTheColumn()
    {
        ProgramFixture f(fiveStudents());
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(1, 2));
        QTest::keyClick(grid(), Qt::Key_Insert);
        QCOMPARE(table().state(), DataSetState::Insert);
        QCOMPARE(grid()->currentIndex(), grid()->model()->index(1, 2));
    }

    // Jumping to the end asks for two things at once: row 39 is fully visible, and the topmost row
    // starts exactly at 0 instead of being cut off.
    void gridRowsLineUpWithTheTopAtTheEnd()
    {
        QList<ProgramFixture::Student> many;
        for (int i = 0; i < 40; ++i)
            many << ProgramFixture::Student{{surname, QStringLiteral("Студент %1").arg(i)}};
        ProgramFixture f(many);
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(table().recNo(), 39);
        const QRect last = grid()->visualRect(grid()->model()->index(39, 2));
        QVERIFY(grid()->viewport()->rect().contains(last));
        QCOMPARE(grid()->rowViewportPosition(grid()->rowAt(0)), 0);
    }

    // A change to some rows reaches the list as that change, not as a list built anew: it keeps
    // its place and its current cell, and repaints only the rows concerned.
    void gridIsToldWhichRowsChanged_data()
    {
        // The part of the operation after ", " says what another program did. An inserted row may
        // repaint 30 and 31, as the former row 30 moves down. A deletion of a row changed
        // elsewhere removes nothing, so no row is expected to go.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("told");     // rows the list got or lost, in order
        QTest::addColumn<QList<int>>("repainted");  // rows whose cells may be drawn again
        QTest::newRow("edit saved") << QStringLiteral("edit") << QStringList{} << QList<int>{30};
        QTest::newRow("row inserted") << QStringLiteral("insert") << QStringList{QStringLiteral("inserted 30")}
                                      << QList<int>{30, 31};
        QTest::newRow("new row saved") << QStringLiteral("insert and save")
                                       << QStringList{QStringLiteral("inserted 30")} << QList<int>{30, 31};
        QTest::newRow("new row dropped")
            << QStringLiteral("insert and drop")
            << QStringList{QStringLiteral("inserted 30"), QStringLiteral("removed 30")} << QList<int>{30, 31};
        QTest::newRow("row deleted") << QStringLiteral("delete") << QStringList{QStringLiteral("removed 30")}
                                     << QList<int>{30};
        // Another program changed or deleted the row meanwhile: it is read again, or becomes a new one.
        QTest::newRow("edit saved over a change") << QStringLiteral("edit, changed meanwhile") << QStringList{}
                                                  << QList<int>{30};
        QTest::newRow("edit saved over a deletion") << QStringLiteral("edit, deleted meanwhile") << QStringList{}
                                                    << QList<int>{30};
        QTest::newRow("delete of a changed row") << QStringLiteral("delete, changed meanwhile") << QStringList{}
                                                 << QList<int>{30};
    }
    void gridIsToldWhichRowsChanged()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, told);
        QFETCH(QList<int>, repainted);
        QList<ProgramFixture::Student> many;
        for (int i = 0; i < 60; ++i)
            many << ProgramFixture::Student{{surname, QStringLiteral("Студент %1").arg(i)}};
        ProgramFixture f(many);
        grid()->setFocus();
        // Column 3 and a centred row give a cell and a scroll position that a list built anew
        // would lose.
        grid()->setCurrentIndex(grid()->model()->index(30, 3));
        grid()->scrollTo(grid()->currentIndex(), QAbstractItemView::PositionAtCenter);
        const int scrolled = grid()->verticalScrollBar()->value();
        const int top = grid()->rowAt(0);
        QVERIFY(top > 5);
        const QString topStudent = shownSurname(top);
        QVERIFY(scrolled > 0);

        QAbstractItemModel *model = grid()->model();
        QStringList seen;
        QList<int> drawn;
        QObject listening;  // stops listening before the fixture closes the list
        // A reset or a new layout is recorded as well; no data row expects either, so one of them
        // is enough to fail the comparison.
        connect(model, &QAbstractItemModel::modelReset, &listening, [&] { seen << QStringLiteral("reset"); });
        connect(model, &QAbstractItemModel::layoutChanged, &listening, [&] { seen << QStringLiteral("layout"); });
        connect(model, &QAbstractItemModel::rowsInserted, &listening, [&](const QModelIndex &, int first, int last) {
            // One row gives "inserted 30", two rows would give "inserted 30-31", so a notice
            // covering too many rows is caught.
            seen << QStringLiteral("inserted %1").arg(first) + (last > first ? QStringLiteral("-%1").arg(last) : QString());
        });
        connect(model, &QAbstractItemModel::rowsRemoved, &listening, [&](const QModelIndex &, int first, int last) {
            seen << QStringLiteral("removed %1").arg(first) + (last > first ? QStringLiteral("-%1").arg(last) : QString());
        });
        connect(model, &QAbstractItemModel::dataChanged, &listening, [&](const QModelIndex &from, const QModelIndex &to) {
            // A notice may cover a range; it is spread into single rows for the check against the
            // permitted ones.
            for (int row = from.row(); row <= to.row(); ++row)
                drawn << row;
        });

        // For "edit, changed meanwhile" this is "changed meanwhile"; for an operation without a
        // comma it is empty.
        const QString byAnother = operation.section(QStringLiteral(", "), 1);
        if (byAnother == QLatin1String("changed meanwhile"))
            f.db.exec(QStringLiteral("UPDATE \"ИформацияОСтуденте\" SET \"ФамилияСТ\" = 'Чужой' WHERE \"Код\" = %1")
                          .arg(f.keys[30]));
        else if (byAnother == QLatin1String("deleted meanwhile"))
            f.db.exec(QStringLiteral("DELETE FROM \"ИформацияОСтуденте\" WHERE \"Код\" = %1").arg(f.keys[30]));
        // An outside change brings one box about the conflict, and deleting adds its question:
        // "edit" gives 0, "edit, changed meanwhile" 1 and "delete, changed meanwhile" 2.
        int boxes = byAnother.isEmpty() ? 0 : 1;
        if (operation.startsWith(QLatin1String("edit"))) {
            typeInto(edit(QStringLiteral("DBEdit1")), QStringLiteral("-й"));
            click(QStringLiteral("Button11"));
        } else if (operation.startsWith(QLatin1String("delete"))) {
            f.boxes.answer(QStringLiteral("OK"));
            QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
            ++boxes;  // the confirmation
        } else {
            QTest::keyClick(grid(), Qt::Key_Insert);
            if (operation == QLatin1String("insert and save")) {
                typeInto(edit(QStringLiteral("DBEdit1")), QStringLiteral("Новиков"));
                click(QStringLiteral("Button11"));
            } else if (operation == QLatin1String("insert and drop")) {
                QTest::keyClick(grid(), Qt::Key_Escape);
            }
        }
        QCOMPARE(f.boxes.take().size(), boxes);
        QCOMPARE(seen, told);
        for (int row : std::as_const(drawn))
            QVERIFY2(repainted.contains(row), qPrintable(QStringLiteral("row %1 repainted").arg(row)));
        // The permitted rows are an upper limit; row 30 itself must have been drawn again, or the
        // list would show old data.
        QVERIFY(drawn.contains(30));
        QCOMPARE(grid()->verticalScrollBar()->value(), scrolled);
        // This holds after a deletion too: the next student takes over row 30, and the cell stays
        // (30, 3).
        QCOMPARE(grid()->currentIndex(), model->index(30, 3));
    }

    // Column 10 is the last one and column 0 is hidden, so Tab goes from (0, 10) to (1, 1) and
    // thereby to the next student. Shift+Tab leads back the same way, and the focus does not pass
    // to the buttons.
    void gridTabStaysInTheList()
    {
        ProgramFixture f(fiveStudents());
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(0, 10));
        QTest::keyClick(grid(), Qt::Key_Tab);
        QCOMPARE(grid()->currentIndex(), grid()->model()->index(1, 1));
        QCOMPARE(current(), QStringLiteral("Петров"));
        QTest::keyClick(grid(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(grid()->currentIndex(), grid()->model()->index(0, 10));
        QVERIFY(grid()->hasFocus());
    }

    // Saving writes without moving: the state returns to Browse and Иванов is still current.
    void saveButtonWritesThePendingChange()
    {
        ProgramFixture f(fiveStudents());
        click(QStringLiteral("Button11"));  // nothing pending: nothing happens
        QCOMPARE(table().state(), DataSetState::Browse);
        typeInto(edit(QStringLiteral("DBEdit9")), QStringLiteral("платное"));
        click(QStringLiteral("Button11"));
        QCOMPARE(table().state(), DataSetState::Browse);
        QCOMPARE(current(), QStringLiteral("Иванов"));
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("Обучение")), QStringLiteral("платное"));
    }

    // The key takes the same course as the delete button: one question, then the deletion, and the
    // next student becomes current.
    void gridCtrlDeleteAsksAndDeletes()
    {
        ProgramFixture f(fiveStudents());
        grid()->setFocus();
        f.boxes.answer(QStringLiteral("OK"));
        QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(f.boxes.take().size(), 1);
        QCOMPARE(f.db.rowCount(), 4);
        QCOMPARE(current(), QStringLiteral("Петров"));
    }

    void tabOrder()
    {
        ProgramFixture f(fiveStudents());
        QStringList order;
        QWidget *widget = grid();
        // The focus chain is a ring, so the walk ends when it is back at the list. Hidden, unnamed
        // and non-tab widgets are passed over, and so are those of other windows; a name met twice
        // counts once.
        do {
            if (widget->focusPolicy() & Qt::TabFocus && widget->isVisible() && !widget->objectName().isEmpty()
                && widget->window() == Form1 && !order.contains(widget->objectName()))
                order << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != grid());
        QStringList expected{QStringLiteral("DBGrid1"), QStringLiteral("Button1")};
        for (int i = 1; i <= 10; ++i)
            expected << QStringLiteral("DBEdit%1").arg(i);
        expected << QStringLiteral("Edit1") << QStringLiteral("Button2") << QStringLiteral("Edit2") << QStringLiteral("Button3")
                 << QStringLiteral("Button4") << QStringLiteral("Button5") << QStringLiteral("Button6") << QStringLiteral("Button7")
                 << QStringLiteral("Button8") << QStringLiteral("Button9") << QStringLiteral("Button11");
        QCOMPARE(order, expected);
    }

    // Closing is one of the ways to write a pending change, so a clerk who types and closes the
    // window loses nothing.
    void closingWritesThePendingChange()
    {
        ProgramFixture f(fiveStudents());
        typeInto(edit(QStringLiteral("DBEdit3")), QStringLiteral("Ильич"));
        Form1->close();
        QVERIFY(!Form1->isVisible());
        QVERIFY(f.boxes.seen().isEmpty());  // nothing is asked when the write succeeds
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("ОтчествоСТ")), QStringLiteral("Ильич"));
    }

    // Escape gives the same result as the answer that keeps the window, so dismissing the question
    // cannot discard the change.
    void closingAsksOnceWhenTheWriteFails_data()
    {
        QTest::addColumn<QString>("answer");  // empty: Escape
        QTest::addColumn<bool>("closed");
        QTest::newRow("Escape keeps the window") << QString() << false;
        QTest::newRow("keep the window") << QStringLiteral("Оставить открытым") << false;
        QTest::newRow("close without the change") << QStringLiteral("Закрыть без изменения") << true;
    }
    void closingAsksOnceWhenTheWriteFails()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        ProgramFixture f(fiveStudents());
        f.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"ИформацияОСтуденте\" "
                                 "BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END"));
        typeInto(edit(QStringLiteral("DBEdit3")), QStringLiteral("Ильич"));
        // For the Escape row no answer is queued.
        if (!answer.isEmpty())
            f.boxes.answer(answer);
        Form1->close();
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains(QStringLiteral("запись запрещена.")), qPrintable(boxes[0].text));
        QCOMPARE(boxes[0].caption, applicationTitle());
        QCOMPARE(boxes[0].buttons, (QStringList{QStringLiteral("Оставить открытым"), QStringLiteral("Закрыть без изменения")}));
        QCOMPARE(boxes[0].defaultButton, QStringLiteral("Оставить открытым"));
        QTRY_COMPARE(Form1->isVisible(), !closed);
        // The patronymic has no value beforehand and must still have none for all three answers.
        // What differs is whether the window, with the typed text and the editing state, is still
        // there.
        QCOMPARE(f.db.stored(f.keys[0], QStringLiteral("ОтчествоСТ")), std::nullopt);
        if (!closed) {
            QCOMPARE(edit(QStringLiteral("DBEdit3"))->text(), QStringLiteral("Ильич"));
            QCOMPARE(table().state(), DataSetState::Edit);
        }
    }

    // A register this program may only read says so at start-up where it stays in sight, not first
    // at a save that fails.
    void readOnlyRegisterSaysSoInTheTitle()
    {
        std::unique_ptr<ProgramFixture> f;
        {
            // The other account is in force while the fixture is built and the register opened,
            // and ends with the block. The pointer lets the fixture outlive it for the checks
            // below.
            AsAnotherAccount user;
            f = std::make_unique<ProgramFixture>(fiveStudents(), [](TestDatabase &db) { db.makeReadOnly(); });
        }
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Сведения о студентах — только чтение"));
        QCOMPARE(f->boxes.seen().size(), 0);
        QCOMPARE(table().recordCount(), 5);
    }

    void windowLayout()
    {
        ProgramFixture f(fiveStudents());
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Сведения о студентах"));
        QCOMPARE(Form1->centralWidget()->size(), QSize(857, 456));
        QCOMPARE(Form1->pos(), QPoint(407, 146));
        const auto actions = Form1->menuBar()->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->text(), QStringLiteral("Создать"));
        QCOMPARE(actions[1]->text(), QStringLiteral("Выход"));
        QVERIFY(!actions[0]->menu());
        QVERIFY(!actions[1]->menu());
        // What an office adds lives in one more menu, after the window's own two items.
        QCOMPARE(actions[2]->text(), QStringLiteral("&Сервис"));
        QVERIFY(actions[2]->menu());
        QStringList service;
        for (const QAction *item : actions[2]->menu()->actions())
            service << item->text();
        QCOMPARE(service, QStringList({QStringLiteral("&Экспорт списка…"), QStringLiteral("&Импорт из таблицы…"),
                                       QStringLiteral("&Печать анкет списка…"), QStringLiteral("&Список группы…"),
                                       QStringLiteral("&Найти…"), QStringLiteral("Упорядочить по &текущему столбцу"),
                                       QStringLiteral("Открыть &другой реестр…"), QStringLiteral("История &записи…"),
                                       QStringLiteral("&Удалённые студенты…"), QStringLiteral("Сведения об о&рганизации…"),
                                       QStringLiteral("Перевод &групп…"), QStringLiteral("&В архив…"),
                                       QStringLiteral("&Архив…"), QString(), QStringLiteral("&О программе")}));
        QVERIFY(grid()->isColumnHidden(0));
        QCOMPARE(grid()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Группа"));
        QCOMPARE(grid()->columnWidth(2), 84);
        QCOMPARE(edit(QStringLiteral("DBEdit1"))->font().pixelSize(), 11);
        QCOMPARE(edit(QStringLiteral("Edit1"))->font().pixelSize(), 15);
        QVERIFY(!ProgramFixture::child<QWidget>(Form1, QStringLiteral("DBNavigator1"))->isVisible());
        for (auto *button : Form1->findChildren<QPushButton *>())
            QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
        QCOMPARE(ProgramFixture::child<QPushButton>(Form1, QStringLiteral("Button9"))->palette().color(QPalette::ButtonText),
                 QColor(Qt::red));
        QVERIFY(grid()->hasFocus() || QApplication::focusWidget() == nullptr || Form1->focusWidget() == grid());
        verifyMaximisesWithAFixedBorder(Form1, Form1->size());
        QCOMPARE(Form1->centralWidget()->size(), QSize(857, 456));
    }
};

// As the class has slots and Q_OBJECT in a .cpp file, the moc output has to be included below the
// class definition.
TEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
