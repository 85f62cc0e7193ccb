// The printed list of a group: its template's positions, the grouping and paging of the list as
// shown, and the text of the PDF that anketa-db print-list writes; and a group's questionnaires,
// which print-pdf --group writes.
#include "report/GroupList.h"
#include "report/ReportTemplate.h"
#include "tests/BuildFolders.h"
#include "tests/Clerk.h"
#include "tests/PreparedTexts.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"

#include <QtTest>

namespace {

using Student = QList<QPair<QString, QString>>;

// Everything but surname, group and debt is the same for each student, so a test knows the rest of
// a printed row in advance. A null debt leaves ДолгПоОпл out of the insert altogether instead of
// storing a blank text.
Student student(const QString &surname, const QString &group, const QString &debt = {})
{
    Student s{{QStringLiteral("ФамилияСТ"), surname},
              {QStringLiteral("ИмяСТ"), QStringLiteral("Анна")},
              {QStringLiteral("ОтчествоСТ"), QStringLiteral("Ёрмаковна")},
              {QStringLiteral("ДатаРождСТ"), QStringLiteral("01.02.2003")},
              {QStringLiteral("ТелМобСТ"), QStringLiteral("8-900-000-00-07")},
              {QStringLiteral("Обучение"), QStringLiteral("платное")},
              {QStringLiteral("Группа"), group}};
    if (!debt.isNull())
        s.append({QStringLiteral("ДолгПоОпл"), debt});
    return s;
}

// 47 students of ПИ-21 (a page and a row), one of ЭК-22 and one of АБ-10, in the table out of
// group order.
void fill(TestDatabase &db)
{
    db.insert(student(QStringLiteral("Яковлева"), QStringLiteral("ЭК-22")));
    // The number is padded to two digits so that alphabetical order is also numerical order:
    // Студентова02 sorts before Студентова10. Only the 47th has a debt, so the last page shows a
    // filled debt cell and the page before it blank ones.
    for (int n = 1; n <= 47; ++n)
        db.insert(student(QStringLiteral("Студентова%1").arg(n, 2, 10, QLatin1Char('0')), QStringLiteral("ПИ-21"),
                          n == 47 ? QStringLiteral("5 000") : QString()));
    db.insert(student(QStringLiteral("Борисова"), QStringLiteral("АБ-10")));
}

}  // namespace

// Each test fills a database of its own. The first calls fillGroupList in this process and checks
// the prepared pages; the other two run the tool as a separate process and read its PDF back
// through pdftotext, so they also cover arguments, exit codes and the written file.
class GroupListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Where the template puts everything, in 1/96 inch inside the margins of an A4 sheet.
    void positionsHold()
    {
        struct Placed {
            const char *name;
            QRectF box;
            const char *text;
        };
        // Each column title starts where the one before it ends, for example 30 + 250 = 280 for
        // BirthTitle, and rowItems repeats the same left edges and widths. Moving or widening a
        // column in the template therefore means changing both tables here.
        const Placed pageItems[] = {
            {"Heading", {0, 0, 520, 30}, "Группа ПИ-21"},
            {"Date", {540, 8, 160, 20}, "03.09.2026"},
            {"NumberTitle", {0, 44, 30, 34}, "№"},
            {"NameTitle", {30, 44, 250, 34}, "Фамилия Имя Отчество"},
            {"BirthTitle", {280, 44, 90, 34}, "Дата рождения"},
            {"MobileTitle", {370, 44, 110, 34}, "Мобильный телефон"},
            {"StudyTitle", {480, 44, 120, 34}, "Вид обучения"},
            {"DebtTitle", {600, 44, 99, 34}, "Долг по оплате"},
            {"PageNumber", {560, 1020, 140, 20}, "стр. 3 из 3"},
        };
        // The last page's only row, the 47th student, at the top of the table.
        const Placed rowItems[] = {
            {"Number", {0, 80, 30, 20}, "47"},
            {"Name", {30, 80, 250, 20}, "Студентова47 Анна Ёрмаковна"},
            {"Birth", {280, 80, 90, 20}, "01.02.2003"},
            {"Mobile", {370, 80, 110, 20}, "8-900-000-00-07"},
            {"Study", {480, 80, 120, 20}, "платное"},
            {"Debt", {600, 80, 99, 20}, "5 000"},
        };
        TestDatabase db;
        fill(db);
        Clerk clerk(db.path());
        // Leaves 48 of the 49 students: one page for АБ-10 and two for the 47 of ПИ-21, which
        // makes the three pages expected below.
        clerk.students.setFilter(QStringLiteral("Группа<>'ЭК-22'"));  // the list as shown
        const ListTemplate &list = ListTemplate::groupList();
        const PreparedReport report = fillGroupList(list, clerk.students, QDate(2026, 9, 3));
        QVERIFY(report.errors.isEmpty());
        QCOMPARE(report.pages.size(), 3);
        const PreparedPage &last = report.pages[2];
        QCOMPARE(last.layout.pageSize().id(), QPageSize::A4);
        QCOMPARE(last.layout.margins(QPageLayout::Millimeter), QMarginsF(15, 10, 10, 10));
        for (const Placed &p : pageItems) {
            QCOMPARE(preparedText(last, QString::fromUtf8(p.name)).box, p.box);
            QCOMPARE(preparedText(last, QString::fromUtf8(p.name)).text, QString::fromUtf8(p.text));
        }
        for (const Placed &p : rowItems) {
            QCOMPARE(preparedText(last, QString::fromUtf8(p.name)).box, p.box);
            QCOMPARE(preparedText(last, QString::fromUtf8(p.name)).text, QString::fromUtf8(p.text));
        }
        // Nine page texts and six row texts make fifteen. The loops above find missing or
        // misplaced texts; this count finds extra ones, such as a row repeated from the page
        // before.
        QCOMPARE(last.texts.size(), int(std::size(pageItems) + std::size(rowItems)));

        // A page holds 46 rows, 20 apart; the groups come in alphabetical order, each from a new page.
        QCOMPARE(preparedText(report.pages[0], QStringLiteral("Heading")).text, QStringLiteral("Группа АБ-10"));
        QCOMPARE(preparedText(report.pages[0], QStringLiteral("Name")).text, QStringLiteral("Борисова Анна Ёрмаковна"));
        QCOMPARE(preparedText(report.pages[0], QStringLiteral("PageNumber")).text, QStringLiteral("стр. 1 из 3"));
        const PreparedPage &full = report.pages[1];
        // The third argument counts from zero among the texts of that name, so 45 is the 46th row.
        // Its top is 80 + 45 * 20 = 980 and it ends at 1000, above the page number at 1020.
        QCOMPARE(preparedText(full, QStringLiteral("Number"), 45).text, QStringLiteral("46"));
        QCOMPARE(preparedText(full, QStringLiteral("Number"), 45).box, QRectF(0, 80 + 45 * 20, 30, 20));
        QCOMPARE(preparedText(full, QStringLiteral("Debt"), 45).text, QString());  // no value reads as nothing
        QCOMPARE(preparedText(full, QStringLiteral("NameTitle")).text, QStringLiteral("Фамилия Имя Отчество"));
    }

    void theToolWritesAGroupsQuestionnaires()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/pdftotext")))
            SKIP_WITHOUT_FIXTURE("pdftotext (poppler-utils) reads the PDF's text");
        TestDatabase db;
        fill(db);
        const ToolRun run = runTool(db.folder(), {QStringLiteral("print-pdf"), db.path(), QStringLiteral("анкеты.pdf"),
                                                  QStringLiteral("--group"), QStringLiteral("ПИ-21")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out.trimmed(), QStringLiteral("Записан «анкеты.pdf»: страниц 47"));
        // pdftotext ends each page with a form feed, so the split leaves an empty part after the
        // last page; skipping it makes the number of parts the number of pages.
        const QStringList pages =
            pdfText(db.folder() + QStringLiteral("/анкеты.pdf"), {QStringLiteral("-raw")}).split(u'\f', Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), 47);
        QVERIFY2(pages[0].contains(QStringLiteral("Студентова01")), qPrintable(pages[0]));
        QVERIFY2(pages[46].contains(QStringLiteral("Студентова47")), qPrintable(pages[46]));
        QVERIFY(!pages[0].contains(QStringLiteral("Яковлева")));

        // A number given together with --group is refused as wrong usage, exit code 2, unlike the
        // 1 for a group that has no students.
        const ToolRun both = runTool(db.folder(), {QStringLiteral("print-pdf"), db.path(), QStringLiteral("x.pdf"),
                                                   QStringLiteral("7"), QStringLiteral("--group"), QStringLiteral("ПИ-21")});
        QCOMPARE(both.exitCode, 2);
    }

    void theToolWritesTheListAsAPdf()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/pdftotext")))
            SKIP_WITHOUT_FIXTURE("pdftotext (poppler-utils) reads the PDF's text");
        TestDatabase db;
        fill(db);
        // The group is asked for in lower case while the table holds ПИ-21: the match ignores
        // case, and the heading still prints the stored spelling.
        const ToolRun run = runTool(db.folder(), {QStringLiteral("print-list"), db.path(), QStringLiteral("список.pdf"),
                                                  QStringLiteral("--group"), QStringLiteral("пи-21")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out.trimmed(), QStringLiteral("Записан «список.pdf»: страниц 2"));
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        // With -raw the text comes in the order it was drawn, not by its place on the sheet, so
        // the page number precedes the row although it stands at the foot. The title Мобильный
        // телефон takes two lines because it wraps in its column.
        const QStringList lines = {
            QStringLiteral("Группа ПИ-21 ") + today,
            QStringLiteral("№ Фамилия Имя Отчество Дата рождения Мобильный"),
            QStringLiteral("телефон"),
            QStringLiteral("Вид обучения Долг по оплате"),
            QStringLiteral("стр. 2 из 2"),
            QStringLiteral("47 Студентова47 Анна Ёрмаковна 01.02.2003 8-900-000-00-07 платное 5 000"),
        };
        // Starting at page 2 leaves only the last page, and trimmed() also takes off the form feed
        // that closes it.
        QCOMPARE(pdfText(db.folder() + QStringLiteral("/список.pdf"), {QStringLiteral("-raw"), QStringLiteral("-f"), QStringLiteral("2")})
                     .trimmed()
                     .split(u'\n'),
                 lines);

        const ToolRun none = runTool(db.folder(), {QStringLiteral("print-list"), db.path(), QStringLiteral("нет.pdf"),
                                                   QStringLiteral("--group"), QStringLiteral("ЗЗ-99")});
        QCOMPARE(none.exitCode, 1);
        QVERIFY2(none.err.contains(QStringLiteral("нет студентов группы «ЗЗ-99»; PDF не записан")), qPrintable(none.err));
        QVERIFY(!QFile::exists(db.folder() + QStringLiteral("/нет.pdf")));
    }
};

TEST_MAIN(GroupListTest)
#include "test_grouplist.moc"
