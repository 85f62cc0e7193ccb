// The end of a year on a file and on a server the test starts itself: groups moved on and back
// with every journal entry, a merge asked about, a clerk editing a student of a renamed group, and
// students kept in the archive and brought back with every value, exported and listed from it.
#include "records/engines/Connection.h"
#include "records/journal/Journal.h"
#include "records/yearend/StudentArchive.h"
#include "records/yearend/StudentGroups.h"
#include "records/StudentRecord.h"
#include "tests/BothEngines.h"
#include "tests/Clerk.h"
#include "tests/SpreadsheetReading.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/TestServer.h"
#include "tests/ToolProcess.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

namespace {

// Name of the field that holds a student's group. newRegister looks for it to decide which column
// takes the group's name, and the journal checks expect it as the name of the changed field, so
// both follow this one spelling.
const QString group = QStringLiteral("Группа");

// Empty parts are dropped, so the newline at the end of a tool's output adds no line and the size
// of the list is the number of printed lines.
QStringList linesOf(const QString &text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// Every value of every student (the key first) of `table` in `target`, a line each, by key.
QStringList rowsOf(const QString &target, const QString &table = StudentRecord::tableName)
{
    // A connection opened for this read alone, so the rows come from what is stored in the
    // register and not from a session a test still holds. The query is declared after the
    // connection and so is destroyed before it.
    Connection connection(QStringLiteral("rows"));
    connection.open(target);
    // The order by key is what lets tests address students by position: in a new register the row
    // at index 4 is the student with key 5, whatever order the students were written in.
    QSqlQuery read = executedQuery(connection.database(), QStringLiteral("SELECT * FROM \"%1\" ORDER BY \"Код\"").arg(table));
    QStringList rows;
    while (read.next()) {
        QStringList values;
        // Reads by position and stops after the fields of a student, so further columns of `table`
        // stay out of the line. Rows of the archive can therefore be compared directly with rows
        // taken earlier from the student table. A null becomes "(none)", which keeps it apart from
        // an empty string.
        for (int c = 0; c < int(StudentRecord::fields.size()); ++c)
            values << (read.isNull(c) ? QStringLiteral("(none)") : read.value(c).toString());
        // The bar lets a test cut one field out with section(): part 0 is the key, part 1 the
        // first field after it.
        rows << values.join(u'|');
    }
    return rows;
}

// Without a key the entries of the whole journal, with one those of a single student. The tests
// count on the oldest entry coming first: they look for new entries behind the old ones and take
// the latest from the end.
std::vector<JournalEntry> historyOf(const QString &target, std::optional<qint64> key = std::nullopt)
{
    Connection connection(QStringLiteral("history"));
    connection.open(target);
    return Journal(connection).history(key);
}

}  // namespace

// Most cases follow one path: newRegister fills a register, rowsOf keeps its rows, the tool
// changes it from outside, and rowsOf and historyOf read the result back over fresh connections.
// Each case builds its own register, so none depends on what another left. The server and the
// folder are shared by the whole run.
class YearEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> server;
    // Set by emptyRegister or by a test itself, and released in cleanup() after each row, so it
    // has to outlive every use of the path taken from it within a test.
    std::unique_ptr<TestDatabase> file;
    // One folder for the whole run. A test's rows for different engines write to the same file
    // names in it, so a file found here may come from the row before.
    QTemporaryDir folder;

    // A new register on the case's engine with `sizes` students in each group named, every field
    // filled; keys from 1 in that order.
    QString newRegister(const std::vector<std::pair<QString, int>> &sizes)
    {
        // The returned string is all that a test needs to reach the register: the same value goes
        // to Connection::open and to the tool's command line.
        const QString target = emptyRegister(server.get(), file);
        Connection connection(QStringLiteral("fill"));
        connection.open(target);
        QStringList columns, marks;
        // Names and marks are collected in the order of StudentRecord::fields, the order in which
        // the values are added below, so each mark meets its own column.
        for (const auto &field : StudentRecord::fields) {
            columns << QStringLiteral("\"%1\"").arg(QString::fromUtf16(field.name));
            marks << QStringLiteral("?");
        }
        // Counts on across the groups and does not start again for the next one: sizes of 3 and 2
        // give keys 1 to 3 to the first group and 4 and 5 to the second. Expected keys in the
        // tests are worked out from this.
        int key = 0;
        inTransaction(connection.database(), [&] {
            for (const auto &[name, count] : sizes)
                for (int i = 0; i < count; ++i) {
                    // The key is field 0 and is already in the list, so the loop starts at 1.
                    // Other fields get "key-field", which makes a value tell whose it is: field 1
                    // of student 4 is "4-1". Only the group's field takes the name instead.
                    QVariantList values{++key};
                    for (std::size_t f = 1; f < StudentRecord::fields.size(); ++f)
                        values << (QString::fromUtf16(StudentRecord::fields[f].name) == group
                                       ? name
                                       : QStringLiteral("%1-%2").arg(QString::number(key), QString::number(f)));
                    executedQuery(connection.database(),
                                  QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                      .arg(StudentRecord::tableName, columns.join(u','), marks.join(u',')),
                                  values);
                }
        });
        return target;
    }
    ToolRun tool(const QStringList &arguments) { return runTool(folder.path(), arguments); }

private Q_SLOTS:
    // Runs once before all cases. If a program the server needs is missing, `server` stays null,
    // and that null is what REQUIRE_ENGINE is given at the start of the cases.
    void initTestCase()
    {
        if (TestServer::missingPrograms().isEmpty())
            server = std::make_unique<TestServer>();
    }
    void cleanupTestCase() { server.reset(); }
    // Qt Test calls this after each data row, also after a failed one, so the next row never meets
    // the previous file.
    void cleanup() { file.reset(); }

    // Qt Test calls the function with the _data ending first and then runs the test once for each
    // row it added. The rows here choose the engine; tests that differ by engine fetch the column
    // onServer.
    void aGroupMovesOnAndBackWithEveryEntry_data() { addEngineRows(); }
    void aGroupMovesOnAndBackWithEveryEntry()
    {
        REQUIRE_ENGINE(server);
        // Keys 1 to 30 are moved. Keys 31 to 35 belong to a second group that must stay as it was,
        // which the comparison of all rows checks as well.
        const QString target = newRegister({{QStringLiteral("ПИ-21"), 30}, {QStringLiteral("ПИ-22"), 5}});
        const QStringList before = rowsOf(target);
        // Filling the register may leave entries of its own, so the checks below count from this
        // number and not from zero.
        const qint64 entriesBefore = qint64(historyOf(target).size());
        const ToolRun on = tool({QStringLiteral("rename-group"), target, QStringLiteral("ПИ-21"), QStringLiteral("ПИ-31")});
        QVERIFY2(on.exitCode == 0, qPrintable(on.err));
        QCOMPARE(on.out.trimmed(), QStringLiteral("Группа «ПИ-21» переведена в «ПИ-31»: 30 студентов"));
        const ToolRun back = tool({QStringLiteral("rename-group"), target, QStringLiteral("ПИ-31"), QStringLiteral("ПИ-21")});
        QVERIFY2(back.exitCode == 0, qPrintable(back.err));
        // Compares every field of all 35 students, so a rename that touched another field or
        // another group would show here even though the group names are back.
        QCOMPARE(rowsOf(target), before);

        const std::vector<JournalEntry> history = historyOf(target);
        // One entry per student and rename: 30 on and 30 back. The five students of the other
        // group add none.
        QCOMPARE(qint64(history.size()), entriesBefore + 60);
        for (int i = 0; i < 60; ++i) {
            const JournalEntry &entry = history[std::size_t(entriesBefore + i)];
            const bool forth = i < 30;
            QCOMPARE(entry.action, JournalAction::Update);
            // Within each rename the entries go by key: i = 29 gives key 30, i = 30 starts again
            // at key 1, and i = 59 gives key 30.
            QCOMPARE(entry.key, std::optional<qint64>(i % 30 + 1));
            // The entry must hold exactly one value, the group with its old and its new name. An
            // update that also recorded unchanged fields would fail this comparison.
            QCOMPARE(entry.values, (std::vector<JournalValue>{{group, forth ? QStringLiteral("ПИ-21") : QStringLiteral("ПИ-31"),
                                                                forth ? QStringLiteral("ПИ-31") : QStringLiteral("ПИ-21")}}));
        }
    }

    void aMergeIsAskedAndRefused_data() { addEngineRows(); }
    void aMergeIsAskedAndRefused()
    {
        REQUIRE_ENGINE(server);
        // The larger group is the one merged into, and its 24 students are the number the question
        // has to name, not the 3 being moved.
        const QString target = newRegister({{QStringLiteral("ПИ-21"), 3}, {QStringLiteral("ПИ-31"), 24}});
        const QStringList before = rowsOf(target);
        const QStringList rename{QStringLiteral("rename-group"), target, QStringLiteral("ПИ-21"), QStringLiteral("ПИ-31")};
        // Without --merge the question is an error: exit code 1, the text on the error stream, and
        // no row changed.
        const ToolRun refused = tool(rename);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.startsWith(QStringLiteral("Группа ПИ-31 уже есть: 24 студента. Объединить?")), qPrintable(refused.err));
        QCOMPARE(rowsOf(target), before);
        const ToolRun merged = tool(rename + QStringList{QStringLiteral("--merge")});
        QVERIFY2(merged.exitCode == 0, qPrintable(merged.err));
        Connection connection(QStringLiteral("groups"));
        connection.open(target);
        const std::vector<StudentGroups::Group> groups = StudentGroups::groups(connection);
        QCOMPARE(groups.size(), std::size_t(1));
        // 3 moved students and 24 already there.
        QCOMPARE(groups[0].students, 27);
    }

    // Groups renamed at once, one's new name another's old one: a course on for both, no merge.
    void groupsMoveOnTogether_data() { addEngineRows(); }
    void groupsMoveOnTogether()
    {
        REQUIRE_ENGINE(server);
        const QString target = newRegister({{QStringLiteral("ПИ-21"), 2}, {QStringLiteral("ПИ-31"), 3}});
        Connection connection(QStringLiteral("groups"));
        connection.open(target);
        // ПИ-31 is both an old and a new name in this list. Its own students leave it in the same
        // call, so those arriving from ПИ-21 join nobody.
        const std::vector<StudentGroups::Rename> renames{{QStringLiteral("ПИ-31"), QStringLiteral("ПИ-41")},
                                                         {QStringLiteral("ПИ-21"), QStringLiteral("ПИ-31")}};
        QVERIFY(StudentGroups::merges(connection, renames).empty());
        // Counts the students of both groups, 3 and 2. The last argument refuses merging, so the
        // call would fail if the arriving group were taken for one.
        QCOMPARE(StudentGroups::rename(connection, renames, false), 5);
        const std::vector<StudentGroups::Group> groups = StudentGroups::groups(connection);
        QCOMPARE(groups.size(), std::size_t(2));
        // The sizes show that the groups did not run together: the 2 from ПИ-21 are now ПИ-31, and
        // the 3 that had that name are ПИ-41.
        QCOMPARE((std::pair{groups[0].name, groups[0].students}), (std::pair{QStringLiteral("ПИ-31"), qint64(2)}));
        QCOMPARE((std::pair{groups[1].name, groups[1].students}), (std::pair{QStringLiteral("ПИ-41"), qint64(3)}));
        // No group А exists yet, but two old names leading to it would still join their students,
        // so this too needs consent to a merge.
        const QString twice = errorOf([&] {
            StudentGroups::rename(connection, {{QStringLiteral("ПИ-31"), QStringLiteral("А")}, {QStringLiteral("ПИ-41"), QStringLiteral("А")}},
                                  false);
        });
        QCOMPARE(twice, QStringLiteral("В группу А переводятся несколько групп. Объединить?"));
    }

    // A clerk typing into a student of the group keeps what they typed; a changed group of theirs
    // meets the usual conflict.
    void aClerkEditingAStudentOfARenamedGroup_data() { addEngineRows(); }
    void aClerkEditingAStudentOfARenamedGroup()
    {
        REQUIRE_ENGINE(server);
        const QString target = newRegister({{QStringLiteral("ПИ-21"), 2}});
        // Both clerks are at work before the rename and post after it, so each holds a record in
        // which the group is still ПИ-21.
        Clerk typing(target), movingGroup(target);
        typing.change(QStringLiteral("ФамилияСТ"), QStringLiteral("Новикова"));
        movingGroup.change(group, QStringLiteral("ПИ-22"));
        QCOMPARE(tool({QStringLiteral("rename-group"), target, QStringLiteral("ПИ-21"), QStringLiteral("ПИ-31")}).exitCode, 0);
        typing.students.post();
        // The first row is the student with key 1. The surname is the typed one while the group is
        // the renamed one: posting must not write back the old group the clerk's form still held.
        QCOMPARE(rowsOf(target).first().section(u'|', 1, 1), QStringLiteral("Новикова"));
        // 16 is the position of the group among the student's fields, so this number has to follow
        // if fields are added before it or reordered.
        QCOMPARE(rowsOf(target).first().section(u'|', 16, 16), QStringLiteral("ПИ-31"));
        // Here clerk and tool changed the same field, so the post fails, and the message has to
        // show both values for the clerk to choose between.
        const QString told = errorOf([&] { movingGroup.students.post(); });
        QVERIFY2(told.contains(QStringLiteral("Группа: ваше «ПИ-22», записано другим пользователем «ПИ-31»")), qPrintable(told));
    }

    void studentsAreArchivedAndComeBackWhole_data() { addEngineRows(); }
    void studentsAreArchivedAndComeBackWhole()
    {
        REQUIRE_ENGINE(server);
        // Keys 1 to 3 are in ПИ-41, keys 4 and 5 in ПИ-31. Student 4 is archived alone by key, the
        // first three as a group, and student 5 stays.
        const QString target = newRegister({{QStringLiteral("ПИ-41"), 3}, {QStringLiteral("ПИ-31"), 2}});
        const QStringList before = rowsOf(target);
        const ToolRun one = tool({QStringLiteral("archive"), target, QStringLiteral("4"), QStringLiteral("--reason"),
                                  QStringLiteral("отчисление"), QStringLiteral("--date"), QStringLiteral("15.03.2025")});
        QVERIFY2(one.exitCode == 0, qPrintable(one.err));
        const ToolRun graduates = tool({QStringLiteral("archive"), target, QStringLiteral("--group"), QStringLiteral("ПИ-41"),
                                        QStringLiteral("--reason"), QStringLiteral("выпуск"), QStringLiteral("--date"),
                                        QStringLiteral("30.06.2025")});
        QVERIFY2(graduates.exitCode == 0, qPrintable(graduates.err));
        QCOMPARE(graduates.out.trimmed(), QStringLiteral("Группа «ПИ-41» переведена в архив: 3 студента"));
        QCOMPARE(rowsOf(target), QStringList{before[4]});
        // Student 4 went into the archive first, yet stands last here because rowsOf sorts by key.
        // Equal lines mean that the key and every field came over unchanged.
        QCOMPARE(rowsOf(target, QStringLiteral("Архив")), before.mid(0, 4));
        const ToolRun listed = tool({QStringLiteral("archived"), target});
        QCOMPARE(linesOf(listed.out),
                 (QStringList{QStringLiteral("1  1-1 1-2 1-3  ПИ-41  30.06.2025  выпуск"), QStringLiteral("2  2-1 2-2 2-3  ПИ-41  30.06.2025  выпуск"),
                              QStringLiteral("3  3-1 3-2 3-3  ПИ-41  30.06.2025  выпуск"),
                              QStringLiteral("4  4-1 4-2 4-3  ПИ-31  15.03.2025  отчисление")}));
        // Of the four archived students only number 4 was in ПИ-31; student 5 of that group is
        // still in the current list and must not be counted.
        QCOMPARE(linesOf(tool({QStringLiteral("archived"), target, QStringLiteral("--group"), QStringLiteral("ПИ-31")}).out).size(), 1);
        QCOMPARE(tool({QStringLiteral("deleted"), target}).out, QString());  // the archive is not the deleted list

        // A move leaves a pair of entries at the end of the student's history: first the one for
        // the archive, with reason and day in its note, then the deletion from the student table.
        // The checks read that pair from the end, whatever stands before it.
        const std::vector<JournalEntry> moved = historyOf(target, 4);
        QCOMPARE(moved[moved.size() - 2].action, JournalAction::IntoArchive);
        QCOMPARE(moved[moved.size() - 2].note, QStringLiteral("отчисление (15.03.2025)"));
        QCOMPARE(moved.back().action, JournalAction::Delete);

        for (const char *key : {"1", "2", "3", "4"})
            QCOMPARE(tool({QStringLiteral("unarchive"), target, QString::fromLatin1(key)}).exitCode, 0);
        // The students return under their old keys with all their values, and student 5, who never
        // left, is compared along with them.
        QCOMPARE(rowsOf(target), before);
        QCOMPARE(rowsOf(target, QStringLiteral("Архив")), QStringList());
        const std::vector<JournalEntry> back = historyOf(target, 4);
        // The way back leaves a pair as well: leaving the archive, then the insertion into the
        // student table.
        QCOMPARE(back[back.size() - 2].action, JournalAction::OutOfArchive);
        QCOMPARE(back.back().action, JournalAction::Insert);
        // The archive no longer holds student 4, so asking twice is refused and does not insert
        // the student again.
        const ToolRun again = tool({QStringLiteral("unarchive"), target, QStringLiteral("4")});
        QCOMPARE(again.exitCode, 1);
        QCOMPARE(again.err.trimmed(), QStringLiteral("Студента с кодом 4 нет в архиве"));
    }

    // The archive's students written to each format and printed as a list, each with the day and
    // the reason; the current list's export knows nothing of them.
    void theArchiveIsExportedAndListed_data() { addEngineRows(); }
    void theArchiveIsExportedAndListed()
    {
        REQUIRE_ENGINE(server);
        // After the two moves below, students 1, 2 and 3 are archived with two different days and
        // reasons, and only student 4 is left in the current list.
        const QString target = newRegister({{QStringLiteral("ПИ-41"), 2}, {QStringLiteral("ПИ-31"), 2}});
        QCOMPARE(tool({QStringLiteral("archive"), target, QStringLiteral("--group"), QStringLiteral("ПИ-41"), QStringLiteral("--reason"),
                       QStringLiteral("выпуск"), QStringLiteral("--date"), QStringLiteral("30.06.2025")})
                     .exitCode,
                 0);
        QCOMPARE(tool({QStringLiteral("archive"), target, QStringLiteral("3"), QStringLiteral("--reason"), QStringLiteral("отчисление"),
                       QStringLiteral("--date"), QStringLiteral("15.03.2025")})
                     .exitCode,
                 0);
        const QStringList archived{QStringLiteral("--archive")};
        // Each expected line is the surname, the day and the reason joined by spaces. The last
        // case has no options and so exports the current list, where a line is the surname alone.
        const struct {
            const char *file;
            QStringList options;
            QStringList surnamesDatesReasons;
        } cases[] = {
            {"архив.xlsx", archived,
             {QStringLiteral("1-1 30.06.2025 выпуск"), QStringLiteral("2-1 30.06.2025 выпуск"), QStringLiteral("3-1 15.03.2025 отчисление")}},
            {"архив.ods", archived + QStringList{QStringLiteral("--group"), QStringLiteral("ПИ-31")},
             {QStringLiteral("3-1 15.03.2025 отчисление")}},
            {"архив.csv", archived,
             {QStringLiteral("1-1 30.06.2025 выпуск"), QStringLiteral("2-1 30.06.2025 выпуск"), QStringLiteral("3-1 15.03.2025 отчисление")}},
            {"список.csv", {}, {QStringLiteral("4-1")}},
        };
        for (const auto &c : cases) {
            const QString path = folder.filePath(QString::fromUtf8(c.file));
            const ToolRun run = tool(QStringList{QStringLiteral("export"), target, path} + c.options);
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            const QJsonArray rows = readBack(path)[QStringLiteral("rows")].toArray();
            // Row 0 holds the headings, so students start at row 1. The first column is the
            // surname: the export leaves out the key.
            const QJsonArray heading = rows[0].toArray();
            QCOMPARE(heading[0].toString(), QStringLiteral("Фамилия"));
            QStringList lines;
            for (qsizetype r = 1; r < rows.size(); ++r) {
                QStringList cells;
                const QJsonArray row = rows[r].toArray();
                cells << row[0].toString();
                // Without the key a student's fields take columns 0 to fields.size() - 2, so the
                // loop begins at the first column after them. In an archive export those are the
                // day and the reason. In the current list there should be none, and a column too
                // many would lengthen the line and fail the comparison.
                for (qsizetype column = StudentRecord::fields.size() - 1; column < heading.size(); ++column)
                    cells << row[column].toString();
                lines << cells.join(u' ');
            }
            QCOMPARE(lines, c.surnamesDatesReasons);
            // Only the cases with options export the archive, so only they must end with these two
            // headings.
            if (!c.options.isEmpty())
                QCOMPARE((QStringList{heading[heading.size() - 2].toString(), heading.last().toString()}),
                         (QStringList{QStringLiteral("Дата перевода в архив"), QStringLiteral("Причина перевода в архив")}));
        }
        // No archived student was in ПИ-21. The tool has to refuse with exit code 1 and name both
        // the archive and the group.
        const ToolRun nobody = tool({QStringLiteral("export"), target, folder.filePath(QStringLiteral("никого.csv")), QStringLiteral("--archive"),
                                     QStringLiteral("--group"), QStringLiteral("ПИ-21")});
        QCOMPARE(nobody.exitCode, 1);
        QCOMPARE(nobody.err.trimmed(), QStringLiteral("В архиве «%1» нет студентов группы «ПИ-21»; файл не записан").arg(target));

        // Stands after the spreadsheet checks, so those run even where the program that reads the
        // PDF is absent.
        if (!QFile::exists(QStringLiteral("/usr/bin/pdftotext")))
            SKIP_WITHOUT_FIXTURE("pdftotext (poppler-utils) reads the PDF's text");
        const QString pdf = folder.filePath(QStringLiteral("архив.pdf"));
        const ToolRun printed = tool({QStringLiteral("print-list"), target, pdf, QStringLiteral("--archive")});
        QVERIFY2(printed.exitCode == 0, qPrintable(printed.err));
        // pdftotext ends every page with a form feed. Dropping empty parts removes the piece after
        // the last one, so the size of the list is the number of pages.
        const QStringList pages = pdfText(pdf, {QStringLiteral("-raw")}).split(u'\f', Qt::SkipEmptyParts);
        // One page for each group: ПИ-31 with student 3 comes first, then ПИ-41 with students 1
        // and 2.
        QCOMPARE(pages.size(), 2);
        QVERIFY2(pages[0].contains(QStringLiteral("Архив: студенты группы ПИ-31")) && pages[0].contains(QStringLiteral("15.03.2025 отчисление")),
                 qPrintable(pages[0]));
        QVERIFY2(pages[1].contains(QStringLiteral("2 2-1 2-2 2-3 2-4 30.06.2025 выпуск")), qPrintable(pages[1]));
    }

    // The act says the student was in the archive, and a server's planner statistics of the
    // archive lose their values as the student table's do.
    void anArchivedStudentIsErased_data() { addEngineRows(); }
    void anArchivedStudentIsErased()
    {
        REQUIRE_ENGINE(server);
        QFETCH(bool, onServer);
        const QString target = newRegister({{QStringLiteral("ПИ-41"), 3}});
        QCOMPARE(tool({QStringLiteral("archive"), target, QStringLiteral("--group"), QStringLiteral("ПИ-41"), QStringLiteral("--reason"),
                       QStringLiteral("выпуск"), QStringLiteral("--date"), QStringLiteral("30.06.2025")})
                     .exitCode,
                 0);
        // PostgreSQL keeps samples of column values in pg_stats: repeated ones in
        // most_common_vals, others in histogram_bounds. Either may be null, and a null would
        // swallow the whole concatenation, hence coalesce. The casts turn the arrays into text
        // that can be searched.
        const QString statistics = QStringLiteral("SELECT string_agg(coalesce(most_common_vals::text, '') || coalesce(histogram_bounds::text, ''), ' ') "
                                                  "FROM pg_stats WHERE tablename = 'Архив'");
        if (onServer) {
            // Gathers the statistics now, and the next check proves that the student's value is in
            // them. Without that, finding it gone at the end would prove nothing.
            server->exec(target, QStringLiteral("ANALYZE \"Архив\""));
            QVERIFY(server->value(target, statistics).contains(QStringLiteral("1-1")));
        }
        const QString act = folder.filePath(QStringLiteral("act.pdf"));
        const ToolRun erased = tool({QStringLiteral("erase"), target, QStringLiteral("1"), QStringLiteral("--reason"),
                                     QStringLiteral("истёк срок хранения"), QStringLiteral("--yes"), QStringLiteral("--act"), act});
        QVERIFY2(erased.exitCode == 0, qPrintable(erased.err));
        QCOMPARE(rowsOf(target, QStringLiteral("Архив")).size(), 2);
        const std::vector<JournalEntry> history = historyOf(target, 1);
        // Moving into the archive had already left more than one entry for this student. After the
        // erasure a single one remains, which says what was destroyed.
        QCOMPARE(history.size(), std::size_t(1));
        QCOMPARE(history[0].note, QStringLiteral("запись архива и её значения в журнале уничтожены"));
        // The search for "1-1" also catches "1-10" and the like, all values of student 1. Those of
        // the two who remain, such as "2-1" or "3-11", do not contain it.
        if (onServer)
            QVERIFY(!server->value(target, statistics).contains(QStringLiteral("1-1")));

        if (!QFile::exists(QStringLiteral("/usr/bin/pdftotext")))
            SKIP_WITHOUT_FIXTURE("pdftotext (poppler-utils) reads the PDF's text");
        // simplified() turns line breaks and runs of spaces into single spaces, so a sentence is
        // found wherever the page happened to wrap it.
        const QString printed = pdfText(act).simplified();
        QVERIFY2(printed.contains(QStringLiteral("1-1 1-2 1-3 (код записи 1); студент находился в архиве реестра (выпуск, 30.06.2025)")),
                 qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("запись удалена из архива студентов реестра")), qPrintable(printed));
    }

    // A register of the version before the archive gets it the first time the tool opens it.
    void aRegisterWithoutTheArchiveGetsIt_data() { addEngineRows(); }
    void aRegisterWithoutTheArchiveGetsIt()
    {
        REQUIRE_ENGINE(server);
        QFETCH(bool, onServer);
        const QString target = newRegister({{QStringLiteral("ПИ-41"), 1}});
        {
            // The block ends the query and the connection before the tool starts, so the tool
            // opens a register nobody else is using.
            Connection connection(QStringLiteral("old"));
            connection.open(target);
            QSqlQuery drop(connection.database());
            // The table goes first: PostgreSQL refuses to drop a function while a trigger still
            // depends on it.
            executeQuery(drop, QStringLiteral("DROP TABLE \"Архив\""));
            if (onServer)
                executeQuery(drop, QStringLiteral("DROP FUNCTION \"Архив_записать\"()"));
        }
        // The first command on the register is already one that needs the archive, so the table
        // has to be made before the move and in the same run.
        const ToolRun archived = tool({QStringLiteral("archive"), target, QStringLiteral("1"), QStringLiteral("--reason"), QStringLiteral("выпуск")});
        QVERIFY2(archived.exitCode == 0, qPrintable(archived.err));
        const std::vector<JournalEntry> history = historyOf(target, 1);
        QCOMPARE(history[history.size() - 2].action, JournalAction::IntoArchive);
    }

    // Has no data function and runs once, on a file only, so it works without a server. The
    // register has none of the students or groups the commands name.
    void refusals()
    {
        file = std::make_unique<TestDatabase>();
        const QString target = file->path();
        // Exit code 2 goes with arguments that cannot be read, such as 31 February or a missing
        // --reason; code 1 with a well-formed request that is refused. The cases also fix the
        // order of checks: a blank reason is reported although student 9 does not exist either. An
        // empty message means that only the code is compared.
        const struct {
            QStringList arguments;
            int exitCode;
            QString message;
        } cases[] = {
            {{QStringLiteral("archive"), target, QStringLiteral("9"), QStringLiteral("--reason"), QStringLiteral("выпуск")}, 1,
             QStringLiteral("Студента с кодом 9 нет в списке: переводить в архив некого")},
            {{QStringLiteral("archive"), target, QStringLiteral("--group"), QStringLiteral("Х"), QStringLiteral("--reason"), QStringLiteral("выпуск")},
             1, QStringLiteral("В группе «Х» нет студентов: переводить в архив некого")},
            {{QStringLiteral("archive"), target, QStringLiteral("9"), QStringLiteral("--reason"), QStringLiteral(" ")}, 1,
             QStringLiteral("Укажите причину перевода в архив")},
            {{QStringLiteral("archive"), target, QStringLiteral("9"), QStringLiteral("--reason"), QStringLiteral("выпуск"), QStringLiteral("--date"),
              QStringLiteral("31.02.2025")},
             2, QStringLiteral("Дата должна быть в виде ДД.ММ.ГГГГ, а не «31.02.2025»")},
            {{QStringLiteral("archive"), target, QStringLiteral("9")}, 2, {}},
            {{QStringLiteral("rename-group"), target, QStringLiteral("А"), QStringLiteral("123456789012345678901")}, 1,
             QStringLiteral("Название группы «123456789012345678901» длиннее 20 знаков, которые вмещает поле «Группа»")},
            {{QStringLiteral("rename-group"), target, QStringLiteral("А"), QString()}, 1, QStringLiteral("Название группы не может быть пустым")},
        };
        for (const auto &c : cases) {
            const ToolRun run = tool(c.arguments);
            QCOMPARE(run.exitCode, c.exitCode);
            // Only the first line is compared, so more text may follow it. value(0) gives an empty
            // string when nothing was printed, which fails the comparison and does not stop the
            // program.
            if (!c.message.isEmpty())
                QCOMPARE(linesOf(run.err).value(0), c.message);
        }
    }

    void wordsAndNames()
    {
        // Russian picks the form by the last digit, except that 11 to 14 take the plural. So 21
        // goes with 1 and 24 with 2, while 11 and 112 do not follow their last digit.
        const std::pair<qint64, const char *> counts[] = {{1, "1 студент"},    {2, "2 студента"},     {5, "5 студентов"},
                                                          {11, "11 студентов"}, {21, "21 студент"},    {24, "24 студента"},
                                                          {112, "112 студентов"}, {0, "0 студентов"}};
        for (const auto &[count, text] : counts)
            QCOMPARE(StudentGroups::studentsText(count), QString::fromUtf8(text));
        // The digit after the hyphen goes up by one, as 2А-15 shows by keeping its leading 2. An
        // empty result means there is no next name: 9 has no higher digit, and a name without a
        // number has nothing to raise.
        const std::pair<const char *, const char *> names[] = {
            {"ПИ-21", "ПИ-31"}, {"ЭК-1", "ЭК-2"}, {"ПИ-91", ""}, {"Спецкурс", ""}, {"2А-15", "2А-25"}};
        for (const auto &[name, next] : names)
            QCOMPARE(StudentGroups::nextCourseName(QString::fromUtf8(name)), QString::fromUtf8(next));
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source and
// not in a header; it must follow the class definition.
TEST_GUILESS_MAIN(YearEndTest)
#include "test_yearend.moc"
