// The end of a year from the main window: groups moved on in «Перевод групп…», students sent into
// the archive one by one or a group at once, and the archive's own window.
#include "records/Unit3.h"
#include "records/yearend/StudentArchive.h"
#include "report/PreviewWindow.h"
#include "tests/ModalDialogs.h"
#include "tests/ProgramFixture.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "ui/ArchiveReasonDialog.h"
#include "ui/ArchiveWindow.h"
#include "ui/GroupsWindow.h"
#include "ui/Unit1.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QtTest>

using namespace MainWindowParts;

namespace {

// The field names serve both ways: the records are built with them and read back with them.
const QString surname = QStringLiteral("ФамилияСТ");
const QString groupField = QStringLiteral("Группа");

// A record is written as pairs of field name and value, and it sets just the surname, the first
// name and the group.
ProgramFixture::Student student(const QString &family, const QString &first, const QString &group)
{
    return {{surname, family}, {QStringLiteral("ИмяСТ"), first}, {groupField, group}};
}

// The order matters: the tests take f.keys[0] for Иванова, f.keys[1] for Петров, f.keys[2] for
// Сидорова and f.keys[3] for Ёлкин. ПИ-21 has two students, and the course after it, ПИ-31, is
// already taken, so moving ПИ-21 alone is a merge.
QList<ProgramFixture::Student> register4()
{
    return {student(QStringLiteral("Иванова"), QStringLiteral("Анна"), QStringLiteral("ПИ-21")),
            student(QStringLiteral("Петров"), QStringLiteral("Пётр"), QStringLiteral("ПИ-21")),
            student(QStringLiteral("Сидорова"), QStringLiteral("Мария"), QStringLiteral("ПИ-31")),
            student(QStringLiteral("Ёлкин"), QStringLiteral("Борис"), QStringLiteral("ЭК-1"))};
}

// Returns after the window the action opened has closed, so a handler for that window must be set
// up before the call, and what the handler gathered can be checked after it.
void trigger(const QString &action)
{
    ProgramFixture::child<QAction>(Form1, action)->trigger();
}

// Reads the texts from the top row down. Rows hidden by a search are skipped unless shownOnly is
// false, which gives the rows the table holds behind the search. The column must have an item in
// each row read, since item() gives null for a cell without one.
QStringList column(QTableWidget *table, int column, bool shownOnly = true)
{
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        if (!shownOnly || !table->isRowHidden(row))
            cells << table->item(row, column)->text();
    return cells;
}

// Reads the rows the main window's table holds at the moment, not the database itself, so a change
// made past the table shows here after the table has read it. A null surname comes out as an empty
// string.
QStringList listedSurnames()
{
    QStringList names;
    TableDataSet &students = table();
    for (int row = 0; row < students.recordCount(); ++row)
        names << students.value(row, students.fieldIndex(surname)).value_or(QString());
    return names;
}

// Every caption and button of the window shows its whole text.
void verifyCaptionsFit(QWidget *window)
{
    // A failed check here returns from this helper alone: the test is marked as failed, but the
    // caller goes on with its next line.
    for (QLabel *label : window->findChildren<QLabel *>())
        QVERIFY2(label->sizeHint().width() <= label->width() && label->geometry().right() < window->width(),
                 qPrintable(label->text()));
    for (QPushButton *button : window->findChildren<QPushButton *>())
        QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->text()));
    for (QTableWidget *table : window->findChildren<QTableWidget *>())
        for (int c = 0; c < table->columnCount(); ++c)
            QVERIFY2(table->horizontalHeader()->sectionSizeHint(c) <= table->columnWidth(c),
                     qPrintable(table->horizontalHeaderItem(c)->text()));
}

// Answers the reason dialog: the reason chosen or typed, the date set.
[[nodiscard]] std::unique_ptr<QTimer> answerReason(const QString &reason, QDate date, QString *who = nullptr)
{
    // The handler runs after this function has returned, so the reason, the date and the pointer
    // are captured by value. What who points to must outlive the dialog, and the caller must hold
    // the returned timer until the dialog has come, as destroying the timer stops it.
    return onModal<ArchiveReasonDialog>([=](ArchiveReasonDialog *dialog) {
        verifyCaptionsFit(dialog);
        // The caption is read before the click on OK, which ends the dialog.
        if (who)
            *who = ProgramFixture::child<QLabel>(dialog, QStringLiteral("whoLabel"))->text();
        auto *reasons = ProgramFixture::child<QComboBox>(dialog, QStringLiteral("reasonBox"));
        // The box is emptied first so that the typed reason stands alone and is not added to a
        // text already there.
        reasons->setEditText(QString());
        typeInto(reasons->lineEdit(), reason);
        ProgramFixture::child<QDateEdit>(dialog, QStringLiteral("dateEdit"))->setDate(date);
        ProgramFixture::child<QPushButton>(dialog, QStringLiteral("okButton"))->click();
    });
}

// Reads the preview the code under test opens, each page's texts joined by "|", then closes it.
[[nodiscard]] std::unique_ptr<QTimer> readPreview(QStringList &pages)
{
    // The list is captured by reference and added to, not cleared, so it must outlive the timer,
    // and a second preview read into it would follow the first one's pages.
    return onModal<PreviewWindow>([&pages](PreviewWindow *preview) {
        // A check that fails below leaves the lambda at once. The guard closes the preview on that
        // path too; otherwise the modal window would stay open and the code that opened it would
        // not get control back.
        const auto closing = qScopeGuard([preview] { preview->close(); });
        // The pages may not be there yet when the window appears, so the check is repeated while
        // events run.
        QTRY_VERIFY(preview->isFilled());
        for (const PreparedPage &page : preview->pages()) {
            QStringList texts;
            for (const PreparedText &text : page.texts)
                texts << text.text;
            pages << texts.join(u'|');
        }
    });
}

// Иванова (отчисление, 01.03.2026), Ёлкин (выпуск, 30.06.2025) and Сидорова (выпуск, 30.06.2026)
// sent into the archive, the list showing it.
void archiveThree(const ProgramFixture &f)
{
    // Works on the program's own connection, past the main window. Петров alone is left in the
    // list.
    const StudentArchive archive(DataModule3->ADOConnection1);
    archive.archive(f.keys[0], {QStringLiteral("отчисление"), QDate(2026, 3, 1)});
    archive.archive(f.keys[3], {QStringLiteral("выпуск"), QDate(2025, 6, 30)});
    archive.archive(f.keys[2], {QStringLiteral("выпуск"), QDate(2026, 6, 30)});
    // The archive was changed behind the table's back, so the table still holds the old rows until
    // it is read again.
    table().reread();
}

}  // namespace

// Each case fills a fresh register, sets a handler for the modal window it expects, then triggers
// the menu action. The handler works the window while the action is still running and copies what
// it saw into the case's variables, which are compared once the window has closed. The handler's
// guard closes the window even when a check inside returns early, so that the run does not hang.
class YearEndWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The next course proposed; a move that would merge into a group left as it is asks, and a
    // refusal renames nothing; the proposals taken move every group on at once without merging.
    void groupsMoveOnAfterTheMergeQuestion()
    {
        ProgramFixture f(register4());
        QStringList proposed, groupsAfterRefusal, groupsAfterMove;
        QList<ModalBoxes::Box> refusalBoxes;
        const auto watch = onModal<GroupsWindow>([&](GroupsWindow *window) {
            const auto closer = qScopeGuard([window] { window->close(); });
            verifyCaptionsFit(window);
            auto *groups = ProgramFixture::child<QTableWidget>(window, QStringLiteral("groupsTable"));
            // Students by group: two in ПИ-21, one in ПИ-31 and one in ЭК-1.
            QCOMPARE(column(groups, 1), (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1")}));
            proposed = column(groups, 2);
            // The proposal ПИ-41 is put aside here so that it can be put back for the second
            // attempt.
            const QString kept = groups->item(1, 2)->text();
            groups->item(1, 2)->setText(QString());  // ПИ-31 stays: ПИ-21 would merge into it
            // The answer is queued before the click because the question opens and is answered
            // inside click().
            f.boxes.answer(QStringLiteral("Отмена"));
            ProgramFixture::child<QPushButton>(window, QStringLiteral("moveButton"))->click();
            // Taking the boxes also empties the record of them, so the take() after the window has
            // closed sees just the box of the second attempt.
            refusalBoxes = f.boxes.take();
            groupsAfterRefusal = column(groups, 0);
            // With ПИ-41 back in its cell, ПИ-31 is vacated in the same move that brings ПИ-21 to
            // that name. Nothing merges, no question comes, and the one answer needed is for the
            // closing report.
            groups->item(1, 2)->setText(kept);
            f.boxes.answer(QStringLiteral("OK"));
            ProgramFixture::child<QPushButton>(window, QStringLiteral("moveButton"))->click();
            groupsAfterMove = column(groups, 0);
            // The groups just moved get no fresh proposal: their cells are empty, which means the
            // group stays, as it did for ПИ-31 above.
            QCOMPARE(column(groups, 2), (QStringList{QString(), QString(), QString()}));
        });
        trigger(QStringLiteral("moveGroupsAction"));
        QCOMPARE(proposed, (QStringList{QStringLiteral("ПИ-31"), QStringLiteral("ПИ-41"), QStringLiteral("ЭК-2")}));
        QCOMPARE(refusalBoxes.size(), 1);
        // The number is that of the students already in the group that would be joined: Сидорова
        // alone.
        QCOMPARE(refusalBoxes[0].text, QStringLiteral("Группа ПИ-31 уже есть: 1 студент. Объединить?"));
        QCOMPARE(groupsAfterRefusal, (QStringList{QStringLiteral("ПИ-21"), QStringLiteral("ПИ-31"), QStringLiteral("ЭК-1")}));
        QCOMPARE(groupsAfterMove, (QStringList{QStringLiteral("ПИ-31"), QStringLiteral("ПИ-41"), QStringLiteral("ЭК-2")}));
        const QList<ModalBoxes::Box> boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Групп переведено: 3, студентов: 4"));
        // The names must change together. Renaming ПИ-21 to ПИ-31 first and ПИ-31 to ПИ-41 next
        // would carry Петров along to ПИ-41; he has to stop at ПИ-31 while Сидорова goes on.
        QCOMPARE(f.db.stored(f.keys[1], groupField), QStringLiteral("ПИ-31"));
        QCOMPARE(f.db.stored(f.keys[2], groupField), QStringLiteral("ПИ-41"));
        // The main window's table shows the new group with no reread() from the test.
        table().moveTo(0);
        QCOMPARE(current(groupField), QStringLiteral("ПИ-31"));
    }

    // A merge the clerk agrees to is made.
    void mergeAgreedToMerges()
    {
        ProgramFixture f(register4());
        const auto watch = onModal<GroupsWindow>([&](GroupsWindow *window) {
            const auto closer = qScopeGuard([window] { window->close(); });
            auto *groups = ProgramFixture::child<QTableWidget>(window, QStringLiteral("groupsTable"));
            // Emptying the rows after the first leaves one move, ПИ-21 to ПИ-31, whose name stays
            // taken.
            for (int row = 1; row < groups->rowCount(); ++row)
                groups->item(row, 2)->setText(QString());
            // The answers are used in the order queued: first the merge question, then the report.
            f.boxes.answer(QStringLiteral("Объединить"));
            f.boxes.answer(QStringLiteral("OK"));
            ProgramFixture::child<QPushButton>(window, QStringLiteral("moveButton"))->click();
            QCOMPARE(column(groups, 0), (QStringList{QStringLiteral("ПИ-31"), QStringLiteral("ЭК-1")}));
            // The two students of ПИ-21 and the one of ПИ-31 make three.
            QCOMPARE(column(groups, 1), (QStringList{QStringLiteral("3"), QStringLiteral("1")}));
        });
        trigger(QStringLiteral("moveGroupsAction"));
        QCOMPARE(f.db.stored(f.keys[0], groupField), QStringLiteral("ПИ-31"));
        QCOMPARE(f.boxes.take().size(), 2);
    }

    // The current student leaves the list for the archive with the reason and date given; a group
    // goes there from «Перевод групп…».
    void studentsLeaveTheListForTheArchive()
    {
        ProgramFixture f(register4());
        // Row 2 is Сидорова, the record the action will work on.
        table().moveTo(2);
        QString who;
        const auto asked = answerReason(QStringLiteral("перевод в другое учреждение"), QDate(2026, 6, 30), &who);
        trigger(QStringLiteral("archiveStudentAction"));
        QCOMPARE(who, QStringLiteral("Студент: Сидорова Мария (код записи %1)").arg(f.keys[2]));
        QCOMPARE(listedSurnames(), (QStringList{QStringLiteral("Иванова"), QStringLiteral("Петров"), QStringLiteral("Ёлкин")}));
        // The student who followed the archived one becomes current, not the first of the list.
        QCOMPARE(current(), QStringLiteral("Ёлкин"));
        // One student goes without a report, while a group sent from its window below ends with a
        // message.
        QVERIFY(f.boxes.take().isEmpty());

        table().moveTo(0);  // a student of the group goes as well
        // The reason dialog opens from inside the groups window, so both handlers must be in place
        // before the action is triggered.
        const auto groupAsked = answerReason(QStringLiteral("выпуск"), QDate(2026, 6, 28), &who);
        const auto watch = onModal<GroupsWindow>([&](GroupsWindow *window) {
            const auto closer = qScopeGuard([window] { window->close(); });
            auto *groups = ProgramFixture::child<QTableWidget>(window, QStringLiteral("groupsTable"));
            // The row chosen decides which group the archive button takes.
            groups->setCurrentCell(0, 0);
            f.boxes.answer(QStringLiteral("OK"));
            ProgramFixture::child<QPushButton>(window, QStringLiteral("archiveButton"))->click();
            // ПИ-31 is missing as well: Сидорова was its one student and is already in the
            // archive, and a group with nobody left in the list has no row.
            QCOMPARE(column(groups, 0), QStringList{QStringLiteral("ЭК-1")});
            QCOMPARE(column(groups, 2), QStringList{QStringLiteral("ЭК-2")});  // what the others take stays
        });
        trigger(QStringLiteral("moveGroupsAction"));
        QCOMPARE(who, QStringLiteral("Группа ПИ-21: 2 студента"));
        // value(0) gives an empty box when none was shown, so a missing message fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(f.boxes.take().value(0).text, QStringLiteral("Группа ПИ-21 переведена в архив: 2 студента"));
        QCOMPARE(listedSurnames(), QStringList{QStringLiteral("Ёлкин")});
        const auto lastAsked = answerReason(QStringLiteral("отчисление"), QDate(2026, 7, 1));
        trigger(QStringLiteral("archiveStudentAction"));  // the last one, with none after to move to
        QCOMPARE(listedSurnames(), QStringList());

        QStringList reasons, dates;
        for (const ArchivedStudent &archived : StudentArchive(DataModule3->ADOConnection1).students()) {
            reasons << archived.reason;
            dates << archived.date.toString(Qt::ISODate);
        }
        // This is not the order of archiving: Сидорова went first but comes third, after the two
        // students of ПИ-21 dated 28.06.2026.
        QCOMPARE(reasons, (QStringList{QStringLiteral("выпуск"), QStringLiteral("выпуск"), QStringLiteral("перевод в другое учреждение"),
                                       QStringLiteral("отчисление")}));
        QCOMPARE(dates, (QStringList{QStringLiteral("2026-06-28"), QStringLiteral("2026-06-28"), QStringLiteral("2026-06-30"),
                                     QStringLiteral("2026-07-01")}));
    }

    // The archive's list searched (any column, case and ё aside) and ordered by a heading's click;
    // the questionnaire printed from it; the chosen student returned into the list, current.
    void archiveIsSearchedOrderedPrintedAndReturned()
    {
        ProgramFixture f(register4());
        archiveThree(f);
        QStringList found, byName, byDateDescending, printed;
        const auto watch = onModal<ArchiveWindow>([&](ArchiveWindow *window) {
            const auto closer = qScopeGuard([window] { window->close(); });
            verifyCaptionsFit(window);
            auto *archived = ProgramFixture::child<QTableWidget>(window, QStringLiteral("archiveTable"));
            auto *search = ProgramFixture::child<QLineEdit>(window, QStringLiteral("searchEdit"));
            // The word stands in the reason column. It matches Сидорова and Ёлкин, whose codes are
            // read from column 0, and hides Иванова, who left for another reason.
            typeInto(search, QStringLiteral("ВЫПУСК"));
            found = column(archived, 0);
            search->setText(QStringLiteral("елкин"));
            // The codes are appended, so the third one in found comes from this second search.
            found += column(archived, 0);
            // The search is lifted so that the orderings below are seen on all three rows.
            search->clear();
            archived->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
            byName = column(archived, 1);
            archived->horizontalHeader()->setSortIndicator(3, Qt::DescendingOrder);
            byDateDescending = column(archived, 3);

            // The row is chosen after the last ordering, since the student in row 0 depends on it.
            archived->setCurrentCell(0, 0);  // Сидорова, 30.06.2026
            const auto inspection = readPreview(printed);
            ProgramFixture::child<QPushButton>(window, QStringLiteral("questionnaireButton"))->click();

            f.boxes.answer(QStringLiteral("OK"));
            ProgramFixture::child<QPushButton>(window, QStringLiteral("unarchiveButton"))->click();
            // Сидорова is gone from the table, and the others keep the order by descending date:
            // 2026 before 2025.
            QCOMPARE(column(archived, 1), (QStringList{QStringLiteral("Иванова Анна"), QStringLiteral("Ёлкин Борис")}));
        });
        trigger(QStringLiteral("archiveAction"));
        QCOMPARE(found, (QStringList{QString::number(f.keys[2]), QString::number(f.keys[3]), QString::number(f.keys[3])}));
        QCOMPARE(byName, (QStringList{QStringLiteral("Ёлкин Борис"), QStringLiteral("Иванова Анна"), QStringLiteral("Сидорова Мария")}));
        // The order is by calendar date, not by the text of the cells: as text, descending,
        // 30.06.2025 would come before 01.03.2026.
        QCOMPARE(byDateDescending, (QStringList{QStringLiteral("30.06.2026"), QStringLiteral("01.03.2026"), QStringLiteral("30.06.2025")}));
        // The page is split back into its texts so that the surname must be one whole text, not
        // part of a longer one.
        QVERIFY2(printed.value(0).split(u'|').contains(QStringLiteral("Сидорова")), qPrintable(printed.join(u'|')));
        QCOMPARE(f.boxes.take().value(0).text, QStringLiteral("Студент с кодом %1 возвращён из архива").arg(f.keys[2]));
        // The returned student takes her old place after Петров; Иванова and Ёлкин remain in the
        // archive.
        QCOMPARE(listedSurnames(), (QStringList{QStringLiteral("Петров"), QStringLiteral("Сидорова")}));
        QCOMPARE(current(), QStringLiteral("Сидорова"));
        QCOMPARE(current(groupField), QStringLiteral("ПИ-31"));
    }

    // «Экспорт…» and «Список группы…» hand out the students the archive shows (the search applied),
    // in the order shown, with the day and the reason.
    void theArchiveIsHandedOutAsShown()
    {
        ProgramFixture f(register4());
        archiveThree(f);
        const QString chosen = f.db.folder() + QStringLiteral("/выпускники.csv");
        QStringList printed;
        const auto watch = onModal<ArchiveWindow>([&](ArchiveWindow *window) {
            const auto closer = qScopeGuard([window] { window->close(); });
            auto *archived = ProgramFixture::child<QTableWidget>(window, QStringLiteral("archiveTable"));
            // The search leaves Сидорова and Ёлкин shown and hides Иванова, who must then be
            // absent from both the file and the pages.
            typeInto(ProgramFixture::child<QLineEdit>(window, QStringLiteral("searchEdit")), QStringLiteral("выпуск"));
            archived->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
            // The file dialog opens inside the click on the export button, so its handler is set
            // just before.
            const auto save = onModal<QFileDialog>([&](QFileDialog *dialog) { chooseFile(dialog, chosen); });
            ProgramFixture::child<QPushButton>(window, QStringLiteral("exportButton"))->click();
            const auto inspection = readPreview(printed);
            ProgramFixture::child<QPushButton>(window, QStringLiteral("listButton"))->click();
        });
        trigger(QStringLiteral("archiveAction"));
        QCOMPARE(f.boxes.take().value(0).text, QStringLiteral("Список записан в «%1»: студентов 2").arg(chosen));
        const QList<QByteArray> lines = contentOf(chosen).split('\n');
        // A heading, two students and the empty piece after the last line break make four. The
        // lines end in CR LF, so splitting at LF leaves the CR that the checks below expect.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].endsWith("\"Дата перевода в архив\";\"Причина перевода в архив\"\r"), lines[0].constData());
        // Names in descending order put Сидорова before Ёлкин, as in the window.
        QVERIFY2(lines[1].startsWith("\"Сидорова\";\"Мария\";") && lines[1].endsWith(";\"30.06.2026\";\"выпуск\"\r"), lines[1].constData());
        QVERIFY2(lines[2].startsWith("\"Ёлкин\";\"Борис\";") && lines[2].endsWith(";\"30.06.2025\";\"выпуск\"\r"), lines[2].constData());
        QCOMPARE(printed.size(), 2);  // a page for each group, ПИ-31 and ЭК-1
        QVERIFY2(printed[0].contains(QStringLiteral("Архив: студенты группы ПИ-31")) && printed[0].contains(QStringLiteral("|30.06.2026|выпуск")),
                 qPrintable(printed[0]));
        QVERIFY2(printed[1].contains(QStringLiteral("Ёлкин Борис")) && !printed[1].contains(QStringLiteral("Иванова")), qPrintable(printed[1]));
    }

    // «Перевод групп…» follows another program's changes: a group made elsewhere joins (above the
    // one being typed into), a number of students changes, and the new names typed, the one still
    // in its editor and the chosen group stay.
    void theGroupsWindowFollowsOtherPrograms()
    {
        ProgramFixture f(register4());
        const auto watch = onModal<GroupsWindow>([&](GroupsWindow *window) {
            const auto closer = qScopeGuard([window] { window->close(); });
            auto *groups = ProgramFixture::child<QTableWidget>(window, QStringLiteral("groupsTable"));
            // A name typed over the proposal; it must stay with its group through the refreshes
            // below.
            groups->item(0, 2)->setText(QStringLiteral("ПИ-22"));
            groups->setCurrentCell(2, 0);  // ЭК-1
            groups->editItem(groups->item(1, 2));  // ПИ-31
            // The cell's editor is found through the keyboard focus. The cast gives null when
            // something else has it, and the check then stops the handler before the pointer is
            // used.
            auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QVERIFY(editor);
            // Selecting the whole proposal makes the typing replace it, so that the editor holds
            // just the unfinished ПИ-4.
            editor->selectAll();
            typeText(editor, QStringLiteral("ПИ-4"));
            // Петров is archived by a separate process on the same database, which brings ПИ-21
            // from two students down to one.
            const ToolRun elsewhere = runTool(f.db.folder(), {QStringLiteral("archive"), f.db.path(), QString::number(f.keys[1]),
                                                              QStringLiteral("--reason"), QStringLiteral("отчисление")});
            QVERIFY2(elsewhere.exitCode == 0, qPrintable(elsewhere.err));
            // АБ-1 sorts before the ПИ groups, so its row comes in at the top and pushes the
            // others down by one.
            QCOMPARE(runTool(f.db.folder(), {QStringLiteral("rename-group"), f.db.path(), QStringLiteral("ЭК-1"), QStringLiteral("АБ-1")}).exitCode,
                     0);
            // The window learns of the changes by itself some time later, so the comparison is
            // repeated while events run. Once it holds, the checks that follow can be made
            // directly.
            QTRY_COMPARE(column(groups, 0), (QStringList{QStringLiteral("АБ-1"), QStringLiteral("ПИ-21"), QStringLiteral("ПИ-31")}));
            QCOMPARE(column(groups, 1), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}));
            // The typed name has moved with ПИ-21 from row 0 to row 1.
            QCOMPARE(groups->item(1, 2)->text(), QStringLiteral("ПИ-22"));
            // The editor must be the same object, still open with its unfinished text and the
            // focus, though its group went from row 1 to row 2.
            QCOMPARE(editor->text(), QStringLiteral("ПИ-4"));
            QCOMPARE(QApplication::focusWidget(), editor);
            QCOMPARE(groups->item(0, 2)->text(), QString());  // moved on elsewhere already
            // The chosen ЭК-1 no longer exists under that name. The row that came in at the top
            // must not pass for the choice, which would aim the archive button at it.
            QVERIFY(groups->selectedItems().isEmpty() || groups->currentRow() != 0);
            QCOMPARE(runTool(f.db.folder(), {QStringLiteral("rename-group"), f.db.path(), QStringLiteral("ПИ-21"), QStringLiteral("ПИ-11")}).exitCode,
                     0);
            groups->setCurrentCell(2, 0);  // ПИ-31
            QTRY_COMPARE(column(groups, 0), (QStringList{QStringLiteral("АБ-1"), QStringLiteral("ПИ-11"), QStringLiteral("ПИ-31")}));
            // ПИ-11 takes the place ПИ-21 had, between АБ-1 and ПИ-31, so the chosen group is
            // still in row 2.
            QCOMPARE(groups->currentRow(), 2);
        });
        trigger(QStringLiteral("moveGroupsAction"));
    }

    // «Архив…» follows another program's moves into the archive and out of it, keeping the search
    // typed, the order chosen and the student chosen.
    void theArchiveWindowFollowsOtherPrograms()
    {
        ProgramFixture f(register4());
        const StudentArchive archive(DataModule3->ADOConnection1);
        archive.archive(f.keys[0], {QStringLiteral("выпуск"), QDate(2026, 6, 30)});
        archive.archive(f.keys[1], {QStringLiteral("выпуск"), QDate(2026, 6, 30)});
        archive.archive(f.keys[2], {QStringLiteral("отчисление"), QDate(2026, 3, 1)});
        table().reread();
        const auto watch = onModal<ArchiveWindow>([&](ArchiveWindow *window) {
            const auto closer = qScopeGuard([window] { window->close(); });
            auto *archived = ProgramFixture::child<QTableWidget>(window, QStringLiteral("archiveTable"));
            auto *search = ProgramFixture::child<QLineEdit>(window, QStringLiteral("searchEdit"));
            typeInto(search, QStringLiteral("выпуск"));
            archived->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
            // Row numbers count hidden rows too: Сидорова, hidden by the search, is row 0, Петров
            // row 1 and Иванова row 2.
            archived->setCurrentCell(2, 0);  // Сидорова, Петров, Иванова: the last
            // A failed check leaves this lambda only, and the handler goes on to its next line.
            const auto tool = [&](const QStringList &arguments) {
                const ToolRun run = runTool(f.db.folder(), arguments);
                QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            };
            // Ёлкин comes in with a reason that matches the search and Петров goes out, so the
            // refreshed table must both add a row and drop one.
            tool({QStringLiteral("archive"), f.db.path(), QString::number(f.keys[3]), QStringLiteral("--reason"), QStringLiteral("выпуск")});
            tool({QStringLiteral("unarchive"), f.db.path(), QString::number(f.keys[1])});
            QTRY_COMPARE(column(archived, 1), (QStringList{QStringLiteral("Иванова Анна"), QStringLiteral("Ёлкин Борис")}));
            QCOMPARE(search->text(), QStringLiteral("выпуск"));
            // Counted with the hidden row: Сидорова is still in the table, and the search has been
            // applied again to the new rows.
            QCOMPARE(column(archived, 0, false).size(), 3);
            // The choice follows the student, not the row number: with Петров gone, Иванова is in
            // row 1, and row 2 now holds Ёлкин. A current row of -1 gives an empty name, which
            // fails the comparison.
            QCOMPARE(archived->currentRow() >= 0 ? archived->item(archived->currentRow(), 1)->text() : QString(), QStringLiteral("Иванова Анна"));
            QVERIFY(!archived->selectedItems().isEmpty());
            // With a student still chosen after the refresh, the button that returns one stays
            // usable.
            QVERIFY(ProgramFixture::child<QPushButton>(window, QStringLiteral("unarchiveButton"))->isEnabled());
        });
        trigger(QStringLiteral("archiveAction"));
    }
};

// The class with Q_OBJECT is defined in this source and not in a header, so the generated moc code
// has to be included after it; without that the test's slots could not be found and linking would
// fail.
TEST_MAIN(YearEndWindowsTest)
#include "test_yearendwindows.moc"
