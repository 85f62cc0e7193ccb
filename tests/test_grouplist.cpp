// The printed list of a group: its template's positions, the grouping and paging of the list as
// shown, and the text of the PDF that anketa-db print-list writes; and a group's questionnaires,
// which print-pdf --group writes.
#include "report/GroupList.h"
#include "report/PageDrawing.h"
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

// Builds one record as field and value pairs in a fixed order. Only the surname, the group and the
// debt vary; callers that need other values overwrite them by position afterwards.
Student student(const QString &surname, const QString &group, const QString &debt = {})
{
    // The order is relied on: the long-value tests replace entry 1 (first name), entry 2
    // (patronymic) and entry 4 (mobile phone) by index, so a pair added above those would shift
    // what they change.
    Student s{{QStringLiteral("ФамилияСТ"), surname},
              {QStringLiteral("ИмяСТ"), QStringLiteral("Анна")},
              {QStringLiteral("ОтчествоСТ"), QStringLiteral("Ёрмаковна")},
              {QStringLiteral("ДатаРождСТ"), QStringLiteral("01.02.2003")},
              {QStringLiteral("ТелМобСТ"), QStringLiteral("8-900-000-00-07")},
              {QStringLiteral("Обучение"), QStringLiteral("платное")},
              {QStringLiteral("Группа"), group}};
    // A null debt, the default, leaves the field out of the record altogether. An empty but
    // non-null string would still be appended as a value.
    if (!debt.isNull())
        s.append({QStringLiteral("ДолгПоОпл"), debt});
    return s;
}

// 47 students of ПИ-21 (a page and a row), one of ЭК-22 and one of АБ-10, in the table out of
// group order.
void fill(TestDatabase &db)
{
    // The one ЭК-22 student goes in first and the one АБ-10 student last, the reverse of the
    // alphabetical order of the groups, so a list that merely kept the table's order would fail.
    db.insert(student(QStringLiteral("Яковлева"), QStringLiteral("ЭК-22")));
    // Two digits with a leading zero make the alphabetical order of the surnames the same as the
    // numerical one: Студентова02 sorts before Студентова10. Only number 47 has a debt, so both a
    // filled and an absent value are printed.
    for (int n = 1; n <= 47; ++n)
        db.insert(student(QStringLiteral("Студентова%1").arg(n, 2, 10, QLatin1Char('0')), QStringLiteral("ПИ-21"),
                          n == 47 ? QStringLiteral("5 000") : QString()));
    db.insert(student(QStringLiteral("Борисова"), QStringLiteral("АБ-10")));
}

}  // namespace

// The first two tests call fillGroupList directly and measure the prepared pages. The other three
// run the built tool in the database's folder and read its PDF back with pdftotext, so they are
// skipped where that program is not installed.
class GroupListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Where the template puts everything, in 1/96 inch inside the margins of an A4 sheet.
    void positionsHold()
    {
        // One expected text: the template's name for it, its box and what it reads. The strings
        // are UTF-8 literals and go through QString::fromUtf8 before they are compared.
        struct Placed {
            const char *name;
            QRectF box;
            const char *text;
        };
        // Texts that stand once on the page, however many rows it has. The column titles join
        // without gaps: 30 + 250 = 280, 280 + 90 = 370, 370 + 110 = 480, 480 + 120 = 600. They end
        // at 72 + 34 = 106, where the first row begins.
        const Placed pageItems[] = {
            {"Organization", {0, 0, 700, 18}, "Колледж имени Ёлкина"},
            {"Heading", {0, 18, 530, 30}, "Список студентов группы ПИ-21"},
            {"Date", {540, 26, 160, 20}, "03.09.2026"},
            {"Count", {0, 48, 300, 20}, "Всего студентов: 47"},
            {"NumberTitle", {0, 72, 30, 34}, "№"},
            {"NameTitle", {30, 72, 250, 34}, "Фамилия Имя Отчество"},
            {"BirthTitle", {280, 72, 90, 34}, "Дата рождения"},
            {"MobileTitle", {370, 72, 110, 34}, "Мобильный телефон"},
            {"StudyTitle", {480, 72, 120, 34}, "Вид обучения"},
            {"DebtTitle", {600, 72, 99, 34}, "Долг по оплате"},
            {"PageNumber", {500, 1028, 200, 18}, "группа ПИ-21, стр. 2 из 2"},
        };
        // The last page's only row, the 47th student, at the top of the table.
        const Placed rowItems[] = {
            {"Number", {0, 106, 30, 20}, "47"},
            {"Name", {30, 106, 250, 20}, "Студентова47 Анна Ёрмаковна"},
            {"Birth", {280, 106, 90, 20}, "01.02.2003"},
            {"Mobile", {370, 106, 110, 20}, "8-900-000-00-07"},
            {"Study", {480, 106, 120, 20}, "платное"},
            {"Debt", {600, 106, 99, 20}, "5 000"},
        };
        TestDatabase db;
        fill(db);
        Clerk clerk(db.path());
        // The filter drops the ЭК-22 student from the model, and the list must follow the model
        // rather than the whole table. That leaves one АБ-10 student and 47 of ПИ-21.
        clerk.students.setFilter(QStringLiteral("Группа<>'ЭК-22'"));  // the list as shown
        const ListTemplate &list = ListTemplate::groupList();
        // The date and the organization are passed in, so the expected texts do not depend on the
        // day the test runs.
        const PreparedReport report =
            fillGroupList(list, clerk.students, {QDate(2026, 9, 3), QStringLiteral("Колледж имени Ёлкина")});
        QVERIFY(report.errors.isEmpty());
        // One page for АБ-10 and two for ПИ-21. A failed QCOMPARE leaves the test here, so the
        // indexing below is reached only with three pages.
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
        // 11 page texts and 6 row texts make 17. The count catches what the loops above cannot: an
        // extra text, such as an empty row left under the last student.
        QCOMPARE(last.texts.size(), int(std::size(pageItems) + std::size(rowItems)));

        // A page holds 46 rows of one line, 20 apart; the groups come in alphabetical order, each from
        // a new page, and each numbers its own pages.
        QCOMPARE(preparedText(report.pages[0], QStringLiteral("Heading")).text, QStringLiteral("Список студентов группы АБ-10"));
        // The count is that of the page's own group, not of the 48 students in the filtered list.
        QCOMPARE(preparedText(report.pages[0], QStringLiteral("Count")).text, QStringLiteral("Всего студентов: 1"));
        QCOMPARE(preparedText(report.pages[0], QStringLiteral("Name")).text, QStringLiteral("Борисова Анна Ёрмаковна"));
        QCOMPARE(preparedText(report.pages[0], QStringLiteral("PageNumber")).text, QStringLiteral("группа АБ-10, стр. 1 из 1"));
        const PreparedPage &full = report.pages[1];
        QCOMPARE(preparedText(full, QStringLiteral("PageNumber")).text, QStringLiteral("группа ПИ-21, стр. 1 из 2"));
        // The last argument picks among texts of the same name, counting from 0, so index 45 is
        // the row numbered 46. Numbering runs on over the group's pages: the next page starts with
        // 47.
        QCOMPARE(preparedText(full, QStringLiteral("Number"), 45).text, QStringLiteral("46"));
        // The last row's top is 106 + 45 * 20 = 1006 and its bottom 1026, just above the page
        // number at 1028. A 47th row would end at 1046 and run over it, which is why 46 rows make
        // a full page.
        QCOMPARE(preparedText(full, QStringLiteral("Number"), 45).box, QRectF(0, 106 + 45 * 20, 30, 20));
        QCOMPARE(preparedText(full, QStringLiteral("Debt"), 45).text, QString());  // no value reads as nothing
        // The column titles are repeated on each page of a group: here on its first page, above on
        // its second.
        QCOMPARE(preparedText(full, QStringLiteral("NameTitle")).text, QStringLiteral("Фамилия Имя Отчество"));
    }

    // Long values: a row grows to the lines its longest value needs, every cell of it as tall, and the
    // rows below move down; nothing typed is cut at the cell's edge.
    void longValuesGrowTheirRow()
    {
        TestDatabase db;
        // Each column that takes free text gets a value too long for one line: the name from three
        // long parts, the phones and the debt. The birth date and the kind of study stay short, so
        // the row holds both sorts of cell.
        Student longOne = student(QStringLiteral("Салтыкова-Щедрина"), QStringLiteral("ПИ-21"),
                                  QStringLiteral("125 000 руб. 50 коп."));
        longOne[1].second = QStringLiteral("Анастасия-Виктория");
        longOne[2].second = QStringLiteral("Константиновна");
        longOne[4].second = QStringLiteral("+7 (913) 123-45-67, +7 (905) 765-43-21 (мама)");
        db.insert(longOne);
        // An ordinary student who sorts after Салтыкова-Щедрина, so her row stands directly below
        // the tall one and shows whether it was moved down.
        db.insert(student(QStringLiteral("Следующая"), QStringLiteral("ПИ-21")));
        Clerk clerk(db.path());
        const ListTemplate &list = ListTemplate::groupList();
        // No filter is set, and the organization is passed as a null string, which the last check
        // of this test uses.
        const PreparedReport report = fillGroupList(list, clerk.students, {QDate(2026, 9, 3), QString()});
        QCOMPARE(report.pages.size(), 1);
        const PreparedPage &page = report.pages[0];
        const PreparedText &mobile = preparedText(page, QStringLiteral("Mobile"));
        QCOMPARE(mobile.text, longOne[4].second);
        // Each long value's lines fit in its cell, at the size the template gives.
        for (const char *name : {"Name", "Mobile", "Debt"}) {
            // The text is measured in the cell's own font and wrapped at the cell's own width. Its
            // height must be strictly less than the box, so a box with no room to spare fails too.
            const PreparedText &cell = preparedText(page, QString::fromUtf8(name));
            QVERIFY2(PageDrawing::textHeight(cell.text, cell.fontFamily, cell.fontPoints, cell.box.width()) < cell.box.height(),
                     name);
            // The phones serve as the yardstick: the other cells must be exactly as tall, even if
            // their own text takes fewer lines.
            QCOMPARE(cell.box.height(), mobile.box.height());
        }
        // 3 * 12 = 36 is more than the 20 of an ordinary row, so a row that did not grow fails
        // here.
        QVERIFY(mobile.box.height() >= 3 * 12);  // three lines of the phones at least
        // The second row begins exactly where the first ends, with neither a gap nor an overlap,
        // and by the next check keeps the ordinary height: growth belongs to the row, not to the
        // page.
        QCOMPARE(preparedText(page, QStringLiteral("Number"), 1).box.top(), mobile.box.bottom());
        QCOMPARE(preparedText(page, QStringLiteral("Number"), 1).box.height(), 20.0);
        QCOMPARE(preparedText(page, QStringLiteral("Organization")).text, QString());  // none set: an empty line
    }

    // The list in the PDF, drawn: the long values' every word on the page.
    void theToolPrintsLongValuesWhole()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/pdftotext")))
            SKIP_WITHOUT_FIXTURE("pdftotext (poppler-utils) reads the PDF's text");
        TestDatabase db;
        Student longOne = student(QStringLiteral("Салтыкова-Щедрина"), QStringLiteral("ПИ-21"),
                                  QStringLiteral("125 000 руб. 50 коп."));
        longOne[1].second = QStringLiteral("Анастасия-Виктория");
        longOne[2].second = QStringLiteral("Константиновна");
        longOne[4].second = QStringLiteral("+7 (913) 123-45-67, +7 (905) 765-43-21 (мама)");
        db.insert(longOne);
        // The PDF's name is relative and the file is looked for in the database's folder
        // afterwards, so the tool has to run with that folder as its working directory.
        const ToolRun run = runTool(db.folder(), {QStringLiteral("print-list"), db.path(), QStringLiteral("длинные.pdf")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Wrapped cells come out of the PDF broken over several lines. simplified() turns each run
        // of line breaks and spaces into one space, and the words are then sought singly, because
        // lines of neighbouring cells may be mixed. The words are from the ends of their values,
        // which a cut cell would lose first.
        const QString text = pdfText(db.folder() + QStringLiteral("/длинные.pdf")).simplified();
        for (const QString &word : {QStringLiteral("Константиновна"), QStringLiteral("765-43-21"), QStringLiteral("(мама)"),
                                    QStringLiteral("коп.")})
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" not in ") + text));
    }

    // Of the 49 students only the 47 of the named group may be written, each on one page and in
    // order of surname. The page count is checked both in the tool's message and in the PDF
    // itself.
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
        // pdftotext ends each page with a form feed, so splitting on it gives one string per page.
        // The empty piece after the last feed is dropped, or the count would be 48.
        const QStringList pages =
            pdfText(db.folder() + QStringLiteral("/анкеты.pdf"), {QStringLiteral("-raw")}).split(u'\f', Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), 47);
        QVERIFY2(pages[0].contains(QStringLiteral("Студентова01")), qPrintable(pages[0]));
        QVERIFY2(pages[46].contains(QStringLiteral("Студентова47")), qPrintable(pages[46]));
        // Яковлева was inserted first, so output that ignored the group and kept the table's order
        // would show her on this page.
        QVERIFY(!pages[0].contains(QStringLiteral("Яковлева")));

        // A third positional argument together with --group is a usage error, exit code 2. A group
        // without students ends with 1 instead, as the print-list test shows.
        const ToolRun both = runTool(db.folder(), {QStringLiteral("print-pdf"), db.path(), QStringLiteral("x.pdf"),
                                                   QStringLiteral("7"), QStringLiteral("--group"), QStringLiteral("ПИ-21")});
        QCOMPARE(both.exitCode, 2);
    }

    // Compares the whole text of the list's second page, line by line, so that a missing, added or
    // reordered text shows. It then asks for a group that has no students.
    void theToolWritesTheListAsAPdf()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/pdftotext")))
            SKIP_WITHOUT_FIXTURE("pdftotext (poppler-utils) reads the PDF's text");
        TestDatabase db;
        fill(db);
        // The group is typed in lower case and must still match ПИ-21. The lines expected below
        // carry the spelling stored in the database, not the one typed.
        const ToolRun run = runTool(db.folder(), {QStringLiteral("print-list"), db.path(), QStringLiteral("список.pdf"),
                                                  QStringLiteral("--group"), QStringLiteral("пи-21")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out.trimmed(), QStringLiteral("Записан «список.pdf»: страниц 2"));
        // The tool dates the list itself with the current day, so this part of the expected text
        // is worked out at run time.
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        // With -raw the lines follow the order in the PDF's content, not the layout: the page
        // number comes before the row although it stands below it. «Мобильный телефон» is broken
        // in two by its column's width, and no organization line appears because none is set.
        const QStringList lines = {
            QStringLiteral("Список студентов группы ПИ-21 ") + today,
            QStringLiteral("Всего студентов: 47"),
            QStringLiteral("№ Фамилия Имя Отчество Дата рождения Мобильный"),
            QStringLiteral("телефон"),
            QStringLiteral("Вид обучения Долг по оплате"),
            QStringLiteral("группа ПИ-21, стр. 2 из 2"),
            QStringLiteral("47 Студентова47 Анна Ёрмаковна 01.02.2003 8-900-000-00-07 платное 5 000"),
        };
        // -f 2 starts the extraction at the second page, which is also the last. trimmed() removes
        // the closing line break and form feed, which would otherwise add an element to the split
        // list.
        QCOMPARE(pdfText(db.folder() + QStringLiteral("/список.pdf"), {QStringLiteral("-raw"), QStringLiteral("-f"), QStringLiteral("2")})
                     .trimmed()
                     .split(u'\n'),
                 lines);

        // An unknown group is an error, not an empty list: exit code 1, a message with the group
        // as typed, and no PDF left in the folder.
        const ToolRun none = runTool(db.folder(), {QStringLiteral("print-list"), db.path(), QStringLiteral("нет.pdf"),
                                                   QStringLiteral("--group"), QStringLiteral("ЗЗ-99")});
        QCOMPARE(none.exitCode, 1);
        QVERIFY2(none.err.contains(QStringLiteral("нет студентов группы «ЗЗ-99»; PDF не записан")), qPrintable(none.err));
        QVERIFY(!QFile::exists(db.folder() + QStringLiteral("/нет.pdf")));
    }
};

// The class is declared in this .cpp file, so moc's output has to be included after it. Without
// that the functions Q_OBJECT declares would have no definition at link time.
TEST_MAIN(GroupListTest)
#include "test_grouplist.moc"
