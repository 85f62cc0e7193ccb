// «Сервис» → «Импорт из таблицы…»: the sheet's first rows with each column's field, a column set to
// another field, refused rows listed and writing all or nothing, the choice for duplicates, the
// summary, and the students just added shown in the list.
#include "records/StudentRecord.h"
#include "records/Unit3.h"
#include "tests/ModalDialogs.h"
#include "tests/ProgramFixture.h"
#include "tests/BuildFolders.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "ui/DBGrid.h"
#include "ui/ImportTableWindow.h"
#include "ui/Unit1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

using namespace MainWindowParts;

namespace {

// Drives the import window through its own widgets and compares what it shows, the message boxes,
// the database and the student list. Each test sets up a fixture with one registered student, puts
// a CSV file or a workbook into the register's folder and passes inImportWindow a lambda that
// works in the open window. The lambda copies what it sees into locals, and most checks run on
// those once the window is gone. Counts read by SQL cover the whole register, while listedSurnames
// sees just what the list's current filter lets through, so the two can rightly differ.
const QString surname = QStringLiteral("ФамилияСТ");
// oneStudent gives no value under this key, so a phone found there after an import must have come
// from the sheet.
const QString phone = QStringLiteral("ТелМобСТ");

// «Ёлкина Анна, 01.02.2005» of ПИ-11, without a mobile phone.
QList<ProgramFixture::Student> oneStudent()
{
    // The surname is written with «Ё» and the sheet has «елкина», so the duplicate match must
    // ignore both case and the ё/е difference. The keys are database field names, not the captions
    // that the window shows.
    return {{{surname, QStringLiteral("Ёлкина")}, {QStringLiteral("ИмяСТ"), QStringLiteral("Анна")},
             {QStringLiteral("ДатаРождСТ"), QStringLiteral("01.02.2005")}, {QStringLiteral("Группа"), QStringLiteral("ПИ-11")}}};
}

// A student of the register (spelt otherwise, with a phone), two new ones, the second twice.
const QByteArray admissions = QStringLiteral(
    "Фамилия;Имя;Дата рождения;Группа;Мобильный телефон;Заметка\r\n"
    "елкина;АННА;01.02.2005;;0123456789;староста\r\n"
    "Ким;Ли;03.04.2004;ПИ-21;;\r\n"
    "Орлов;Олег;05.06.2004;ПИ-21;;отличник\r\n"
    "орлов ;олег;05.06.2004;ПИ-22;;\r\n").toUtf8();

QTableWidget *windowTable(ImportTableWindow *window, const char *name)
{
    return ProgramFixture::child<QTableWidget>(window, QString::fromLatin1(name));
}

QComboBox *fieldBoxOf(ImportTableWindow *window, int column)
{
    // Row 0 of the preview holds the field boxes, not data, so the sheet's rows start at table row
    // 1.
    auto *box = qobject_cast<QComboBox *>(windowTable(window, "previewTable")->cellWidget(0, column));
    // Stops the whole test program, so callers can use the result without a null check.
    if (!box)
        qFatal("no field box in column %d", column);
    return box;
}

QStringList rowOf(QTableWidget *shown, int row)
{
    QStringList cells;
    // A cell without an item becomes an empty string, so the list has one entry per column and
    // positions stay comparable.
    for (int column = 0; column < shown->columnCount(); ++column)
        cells << (shown->item(row, column) ? shown->item(row, column)->text() : QString());
    return cells;
}

// The file `name` in the register's folder, holding `content`.
QString fileBeside(const ProgramFixture &f, const QString &name, const QByteArray &content)
{
    // The register's folder is also where inImportWindow expects the file dialog to open.
    const QString path = f.db.folder() + u'/' + name;
    writeFile(path, content);
    return path;
}

// A workbook of two sheets, «Справка» with a note only and «Приём» with one student (without its
// part when `secondSheetKept` is false), packed by write_spreadsheet.py with inline strings; empty
// text when it could not be written.
QString twoSheetWorkbook(const ProgramFixture &f, bool secondSheetKept = true)
{
    const auto part = [](const QString &text) { return QJsonArray{text, QString(), 0, QString()}; };
    // Rows and cell texts go into the XML unescaped, so they must not contain characters such as &
    // or <.
    const auto sheet = [&](const QString &rows) { return part(QStringLiteral("<worksheet><sheetData>") + rows + QStringLiteral("</sheetData></worksheet>")); };
    const auto cell = [](const char *place, const QString &text) {
        // Both values go through one arg call, which replaces the markers in a single pass: a %1
        // inside the text would stay as it is.
        return QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>").arg(QString::fromLatin1(place), text);
    };
    // The keys are paths inside the package. The parts refer to each other: the root relationships
    // name the workbook, the workbook names its sheets by r1 and r2, and its relationships map
    // those to sheet1.xml and sheet2.xml. A changed path or id has to be changed at both ends.
    QJsonObject parts{
        {QStringLiteral("_rels/.rels"),
         part(QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"r1\" Type=\"http://x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"))},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         part(QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                             "<Relationship Id=\"r1\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                             "<Relationship Id=\"r2\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>"))},
        {QStringLiteral("xl/workbook.xml"),
         part(QStringLiteral("<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                             "<sheet name=\"Справка\" r:id=\"r1\"/><sheet name=\"Приём\" r:id=\"r2\"/></sheets></workbook>"))},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet(QStringLiteral("<row r=\"1\">") + cell("A1", QStringLiteral("Список на листе «Приём»")) + QStringLiteral("</row>"))},
        {QStringLiteral("xl/worksheets/sheet2.xml"),
         sheet(QStringLiteral("<row r=\"1\">") + cell("A1", QStringLiteral("Фамилия")) + cell("B1", QStringLiteral("Имя")) + QStringLiteral("</row><row r=\"2\">") +
               cell("A2", QStringLiteral("Ким")) + cell("B2", QStringLiteral("Ли")) + QStringLiteral("</row>"))},
    };
    // The workbook and its relationships still name the second sheet, so «Приём» is offered for
    // choice but has nothing behind it to read.
    if (!secondSheetKept)
        parts.remove(QStringLiteral("xl/worksheets/sheet2.xml"));
    const QString path = f.db.folder() + QStringLiteral("/приём.xlsx");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {sourceFolder() + QStringLiteral("/tests/write_spreadsheet.py"), QStringLiteral("zip"), path});
    python.write(QJsonDocument(parts).toJson());
    // Marks the end of the JSON on the script's standard input; a reader that reads to the end
    // would otherwise wait until the timeout.
    python.closeWriteChannel();
    // A script that cannot start, runs over a minute, crashes or returns a nonzero code gives the
    // empty path, which callers check before they open the window.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QString();
    return path;
}

// Opens the window on the file at `path` and runs `act` in it; whether the window was shown.
bool inImportWindow(const ProgramFixture &f, const QString &path, const std::function<void(ImportTableWindow *)> &act)
{
    // Stays false if the import window never appears. Callers wrap the call in QVERIFY, since
    // otherwise a lambda that never ran would leave their locals at the initial values.
    bool shown = false;
    // Both handlers are set up before the action is triggered, because the dialogs run modally
    // inside trigger() and nothing after that line executes until they are finished. The file
    // dialog comes first and its choice leads to the import window.
    const auto chosen = onModal<QFileDialog>([&](QFileDialog *dialog) {
        // A failed check returns from this lambda only, before a file is chosen; the test function
        // itself carries on.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(f.db.folder()).canonicalPath());
        chooseFile(dialog, path);
    });
    const auto window = onModal<ImportTableWindow>([&](ImportTableWindow *opened) {
        shown = true;
        act(opened);
        // Loading may already have closed the window. One still open has to be closed here, or its
        // modal loop would keep trigger() from returning.
        if (opened->isVisible())
            opened->close();
    });
    ProgramFixture::child<QAction>(Form1, QStringLiteral("importTableAction"))->trigger();
    return shown;
}

int studentCount(const ProgramFixture &f)
{
    // Counts the stored rows directly, so the filter on the list has no effect on the number.
    return f.db.value(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(StudentRecord::tableName)).toInt();
}

QStringList listedSurnames()
{
    QStringList surnames;
    TableDataSet &students = table();
    // Reading a row means making it the current one, so this moves the shared data set and leaves
    // it on the last row. Rows hidden by the filter are not visited.
    for (int row = 0; row < students.recordCount(); ++row) {
        students.moveTo(row);
        surnames << current();
    }
    return surnames;
}

}  // namespace

// Qt Test runs the private slots one by one, and each builds its own fixture, so no test relies on
// rows that another has added.
class ImportWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheFirstRowsWithTheFieldOfEachColumn()
    {
        ProgramFixture f(oneStudent());
        QStringList headings, fields, firstRow, rowNumbers;
        QString summary, refusalsCaption;
        // Starts as the opposite of the expected value, so the later check can pass only if the
        // lambda really read the box.
        bool sheetChoice = true;
        QVERIFY(inImportWindow(f, fileBeside(f, QStringLiteral("приём.csv"), admissions), [&](ImportTableWindow *window) {
            QTableWidget *preview = windowTable(window, "previewTable");
            for (int column = 0; column < preview->columnCount(); ++column) {
                headings << preview->horizontalHeaderItem(column)->text();
                fields << fieldBoxOf(window, column)->currentText();
            }
            // The row labels are the sheet's own numbers. The heading line is row 1, so table row
            // 1 is labelled 2 and the four data rows read 2 to 5.
            for (int row = 1; row < preview->rowCount(); ++row)
                rowNumbers << preview->verticalHeaderItem(row)->text();
            firstRow = rowOf(preview, 1);
            summary = ProgramFixture::child<QLabel>(window, QStringLiteral("summaryLabel"))->text();
            refusalsCaption = ProgramFixture::child<QLabel>(window, QStringLiteral("refusalsLabel"))->text();
            sheetChoice = ProgramFixture::child<QComboBox>(window, QStringLiteral("sheetBox"))->isEnabled();
        }));
        QCOMPARE(headings, QStringList({QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Дата рождения"),
                                        QStringLiteral("Группа"), QStringLiteral("Мобильный телефон"), QStringLiteral("Заметка")}));
        // The first five headings match a field caption by themselves; «Заметка» matches none and
        // is therefore not loaded.
        QCOMPARE(fields, QStringList({QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Дата рождения"),
                                      QStringLiteral("Группа"), QStringLiteral("Мобильный телефон"), QStringLiteral("не загружать")}));
        QCOMPARE(rowNumbers, QStringList({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
        QCOMPARE(firstRow, QStringList({QStringLiteral("елкина"), QStringLiteral("АННА"), QStringLiteral("01.02.2005"), QString(),
                                        QStringLiteral("0123456789"), QStringLiteral("староста")}));
        // Sheet row 2 repeats the registered student despite the other spelling and the empty
        // group. Row 5 repeats row 4 despite lower case, a trailing space and another group. That
        // leaves rows 3 and 4 as the two new students.
        QCOMPARE(summary, QStringLiteral("Новых студентов: 2; вероятных повторов: студентов реестра — 1, строк таблицы — 1"));
        QCOMPARE(refusalsCaption, QStringLiteral("Строки, которые не могут быть загружены: 0"));
        QVERIFY(!sheetChoice);  // a CSV file has one sheet
        QCOMPARE(studentCount(f), 1);  // nothing written without «Загрузить»
    }

    void aColumnSetToAnotherFieldIsLoadedThere()
    {
        ProgramFixture f(oneStudent());
        QVERIFY(inImportWindow(f, fileBeside(f, QStringLiteral("приём.csv"), admissions), [&](ImportTableWindow *window) {
            QComboBox *note = fieldBoxOf(window, 5);
            note->setCurrentIndex(note->findText(QStringLiteral("Общественная работа")));
            // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so
            // the signal is emitted by hand to make the window take up the new field.
            emit note->activated(note->currentIndex());
            QComboBox *group = fieldBoxOf(window, 3);
            group->setCurrentIndex(group->findText(QStringLiteral("не загружать")));
            emit group->activated(group->currentIndex());
            ProgramFixture::child<QPushButton>(window, QStringLiteral("loadButton"))->click();
        }));
        QCOMPARE(f.db.value(QStringLiteral("SELECT \"ОбществРабота\" FROM \"%1\" WHERE \"ФамилияСТ\" = 'Орлов'")
                                .arg(StudentRecord::tableName)),
                 QStringLiteral("отличник"));
        // coalesce turns NULL into a visible mark, so the check tells a group that was never
        // written from one stored as empty text. The sheet does have «ПИ-21» for this student, but
        // its column was switched off.
        QCOMPARE(f.db.value(QStringLiteral("SELECT coalesce(\"Группа\", '∅') FROM \"%1\" WHERE \"ФамилияСТ\" = 'Ким'")
                                .arg(StudentRecord::tableName)),
                 QStringLiteral("∅"));
    }

    void refusedRowsAreListedAndWriteNothingUnlessLeftOut()
    {
        ProgramFixture f(oneStudent());
        // Row 2 is good, row 3 has no surname, and the group in row 4 is 28 characters long where
        // the field takes 20.
        const QByteArray withRefusals = QStringLiteral("Фамилия;Имя;Группа\r\n"
                                                       "Ким;Ли;ПИ-21\r\n"
                                                       ";Пётр;ПИ-21\r\n"
                                                       "Орлов;Олег;ПИ-21-ОЧЕНЬ-ДЛИННОЕ-НАЗВАНИЕ\r\n").toUtf8();
        QList<QStringList> refusals;
        QStringList boxesWhileRefused;
        // No real count is -1, so a lambda that stopped early cannot look like a correct result.
        int writtenWhileRefused = -1;
        QVERIFY(inImportWindow(f, fileBeside(f, QStringLiteral("приём.csv"), withRefusals), [&](ImportTableWindow *window) {
            QTableWidget *listed = windowTable(window, "refusalsTable");
            for (int row = 0; row < listed->rowCount(); ++row)
                refusals << rowOf(listed, row);
            auto *load = ProgramFixture::child<QPushButton>(window, QStringLiteral("loadButton"));
            load->click();
            // Taking the boxes now keeps this message out of the later take, which expects the
            // closing summary alone.
            for (const ModalBoxes::Box &box : f.boxes.take())
                boxesWhileRefused << box.text;
            writtenWhileRefused = studentCount(f);
            QVERIFY(window->isVisible());  // the clerk may mend the file or leave the rows out
            ProgramFixture::child<QCheckBox>(window, QStringLiteral("leaveOutRefusedBox"))->setChecked(true);
            load->click();
        }));
        QCOMPARE(refusals, QList<QStringList>({{QStringLiteral("3"), QStringLiteral("Фамилия"), QStringLiteral("фамилия пуста")},
                                               {QStringLiteral("4"), QStringLiteral("Группа"),
                                                QStringLiteral("значение длиннее 20 знаков, которые вмещает поле (28)")}}));
        QCOMPARE(boxesWhileRefused.size(), 1);
        QVERIFY2(boxesWhileRefused[0].contains(QStringLiteral("ничего не записано")), qPrintable(boxesWhileRefused[0]));
        // Still just the registered student: the good row 2 was held back together with the
        // refused ones.
        QCOMPARE(writtenWhileRefused, 1);
        QCOMPARE(studentCount(f), 2);
        const QList<ModalBoxes::Box> boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        // Rows left out because they were refused count as skipped, here rows 3 and 4.
        QCOMPARE(boxes[0].text, QStringLiteral("Добавлено: 1, дополнено: 0, пропущено: 2"));
    }

    // The first column is the object name of the radio button to click, and the last is the
    // registered student's phone after loading, with «∅» for none.
    void theDuplicatesChoice_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("students");
        QTest::addColumn<QString>("phoneOfTheRegistersStudent");
        // Sheet rows 2 and 5 are skipped, so the register grows from 1 to 3.
        QTest::newRow("skip") << "skipDuplicatesButton" << "Добавлено: 2, дополнено: 0, пропущено: 2" << 3 << "∅";
        // All four rows become new students, 1 + 4 = 5, and the registered one stays untouched.
        QTest::newRow("add") << "addDuplicatesButton" << "Добавлено: 4, дополнено: 0, пропущено: 0" << 5 << "∅";
        // Row 2 supplies the missing phone of the registered student. Row 5 repeats another row of
        // the sheet, not a registered student, and is skipped.
        QTest::newRow("fill") << "fillDuplicatesButton" << "Добавлено: 2, дополнено: 1, пропущено: 1" << 3 << "0123456789";
    }
    void theDuplicatesChoice()
    {
        QFETCH(QString, choice);
        QFETCH(QString, summary);
        QFETCH(int, students);
        QFETCH(QString, phoneOfTheRegistersStudent);
        ProgramFixture f(oneStudent());
        QVERIFY(inImportWindow(f, fileBeside(f, QStringLiteral("приём.csv"), admissions), [&](ImportTableWindow *window) {
            ProgramFixture::child<QRadioButton>(window, choice)->click();
            ProgramFixture::child<QPushButton>(window, QStringLiteral("loadButton"))->click();
        }));
        const QList<ModalBoxes::Box> boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, summary);
        QCOMPARE(studentCount(f), students);
        // The fixture's first key is the registered student's, so this looks at the old record
        // even when a second one with the same name was added.
        QCOMPARE(f.db.stored(f.keys[0], phone).value_or(QStringLiteral("∅")), phoneOfTheRegistersStudent);
    }

    void aSheetChosenIsShownAndLoaded()
    {
        ProgramFixture f(oneStudent());
        const QString path = twoSheetWorkbook(f);
        QVERIFY(!path.isEmpty());
        QStringList sheets, firstFields, chosenFields;
        bool sheetChoice = false;
        QVERIFY(inImportWindow(f, path, [&](ImportTableWindow *window) {
            auto *box = ProgramFixture::child<QComboBox>(window, QStringLiteral("sheetBox"));
            sheetChoice = box->isEnabled();
            for (int index = 0; index < box->count(); ++index)
                sheets << box->itemText(index);
            QTableWidget *preview = windowTable(window, "previewTable");
            for (int column = 0; column < preview->columnCount(); ++column)
                firstFields << fieldBoxOf(window, column)->currentText();
            // The same preview table is refilled for the other sheet, so the column count and the
            // boxes are read afresh below.
            box->setCurrentIndex(1);
            emit box->activated(1);
            for (int column = 0; column < preview->columnCount(); ++column)
                chosenFields << fieldBoxOf(window, column)->currentText();
            ProgramFixture::child<QPushButton>(window, QStringLiteral("loadButton"))->click();
        }));
        QVERIFY(sheetChoice);
        QCOMPARE(sheets, QStringList({QStringLiteral("Справка"), QStringLiteral("Приём")}));
        // The first sheet has a single cell, a note that matches no field, hence one column that
        // is not loaded.
        QCOMPARE(firstFields, QStringList({QStringLiteral("не загружать")}));
        QCOMPARE(chosenFields, QStringList({QStringLiteral("Фамилия"), QStringLiteral("Имя")}));
        // value(0) gives a default box when none was shown, so a missing summary fails the
        // comparison instead of indexing an empty list.
        QCOMPARE(f.boxes.take().value(0).text, QStringLiteral("Добавлено: 1, дополнено: 0, пропущено: 0"));
        QCOMPARE(listedSurnames(), QStringList({QStringLiteral("Ким")}));
    }

    void aSheetThatCannotBeReadLeavesTheShownOneChosen()
    {
        ProgramFixture f(oneStudent());
        const QString path = twoSheetWorkbook(f, false);
        QVERIFY(!path.isEmpty());
        QString chosen;
        QVERIFY(inImportWindow(f, path, [&](ImportTableWindow *window) {
            auto *box = ProgramFixture::child<QComboBox>(window, QStringLiteral("sheetBox"));
            box->setCurrentIndex(1);
            // The box already stands on «Приём» when the signal arrives; after the failed read the
            // window has to put it back to the sheet still shown.
            emit box->activated(1);
            chosen = box->currentText();
        }));
        // Exactly one message also means that opening the file raised none: the missing part
        // matters only once its sheet is chosen.
        QCOMPARE(f.boxes.take().size(), 1);  // why the sheet cannot be read
        QCOMPARE(chosen, QStringLiteral("Справка"));
    }

    void theListShowsTheStudentsJustAdded()
    {
        ProgramFixture f(oneStudent());
        QVERIFY(inImportWindow(f, fileBeside(f, QStringLiteral("приём.csv"), admissions), [&](ImportTableWindow *window) {
            ProgramFixture::child<QPushButton>(window, QStringLiteral("loadButton"))->click();
            // A successful load closes the window by itself, before inImportWindow would do so.
            QVERIFY(!window->isVisible());
        }));
        // No duplicate choice is clicked here, and the default adds neither the registered student
        // nor the repeated «орлов». The registered «Ёлкина» is absent because the list is narrowed
        // to the new students.
        QCOMPARE(listedSurnames(), QStringList({QStringLiteral("Ким"), QStringLiteral("Орлов")}));
        QCOMPARE(grid()->model()->rowCount(), 2);
        // The rest of the register is a filter away.
        table().setFilter(QString());
        // With the filter cleared, the registered student joins the two new ones.
        QCOMPARE(table().recordCount(), 3);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it for the slots to be found and linked.
TEST_MAIN(ImportWindowTest)
#include "test_importwindow.moc"
