// The main window's list in the order of a column: a click on its heading, a second one the other
// way, the current record kept and in view, moves, delete, filter, find and new students on the
// ordered list.
#include "records/Unit3.h"
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "ui/DBGrid.h"
#include "ui/Unit1.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace MainWindowParts;

namespace {

const QString surname = QStringLiteral("ФамилияСТ");
const QString birthDate = QStringLiteral("ДатаРождСТ");
constexpr int surnameColumn = 2;
constexpr int birthDateColumn = 5;

// The list's column, top to bottom, as the grid shows it.
QStringList shown(int column = surnameColumn)
{
    QStringList texts;
    for (int row = 0; row < grid()->model()->rowCount(); ++row)
        texts << grid()->model()->index(row, column).data().toString();
    return texts;
}

void clickHeading(int column)
{
    QHeaderView *header = grid()->horizontalHeader();
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

// The grid shows the data set's current record, on screen.
void verifyCurrentInView()
{
    QCOMPARE(grid()->currentIndex().row(), table().recNo());
    QVERIFY(grid()->viewport()->rect().contains(grid()->visualRect(grid()->currentIndex()).center()));
}

// Surnames whose code-point order differs from the alphabet's: "Ё" comes before "А" there, and
// lower case after every capital. Dates whose text order differs from one by the numbers' value.
QList<ProgramFixture::Student> sixStudents()
{
    const char *students[][3] = {{"Ёлкин", "10.01.2004", "ПИ-21"}, {"Жуков", "2.03.2005", "ЭК-22"},
                                 {"абрамов", "01.12.2003", "ПИ-21"}, {"Ершова", "3.03.2005", "ЭК-22"},
                                 {"Егоров", "", "ПИ-21"},           {"Агеев", "11.01.2004", "ЭК-22"}};
    QList<ProgramFixture::Student> list;
    for (const auto &s : students)
        list << ProgramFixture::Student{{surname, QString::fromUtf8(s[0])}, {birthDate, QString::fromUtf8(s[1])},
                                        {QStringLiteral("Группа"), QString::fromUtf8(s[2])}};
    return list;
}

const QStringList alphabetical = {QStringLiteral("абрамов"), QStringLiteral("Агеев"), QStringLiteral("Егоров"),
                                  QStringLiteral("Ёлкин"), QStringLiteral("Ершова"), QStringLiteral("Жуков")};

QStringList reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

}  // namespace

class OrderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aHeadingOrdersTheListAndASecondClickReverses_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ordered");
        QTest::newRow("surname") << surnameColumn << alphabetical;
        // No date first; numbers by their value, not their digits' codes.
        QTest::newRow("date text") << birthDateColumn
                                   << QStringList{QString(), QStringLiteral("01.12.2003"), QStringLiteral("2.03.2005"),
                                                  QStringLiteral("3.03.2005"), QStringLiteral("10.01.2004"),
                                                  QStringLiteral("11.01.2004")};
    }

    void aHeadingOrdersTheListAndASecondClickReverses()
    {
        QFETCH(int, column);
        QFETCH(QStringList, ordered);
        ProgramFixture f(sixStudents());
        table().moveTo(3);  // Ершова
        QHeaderView *header = grid()->horizontalHeader();
        QCOMPARE(header->sortIndicatorSection(), -1);
        clickHeading(column);
        QCOMPARE(shown(column), ordered);
        QCOMPARE(header->sortIndicatorSection(), column);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(current(), QStringLiteral("Ершова"));
        verifyCurrentInView();
        clickHeading(column);
        QCOMPARE(shown(column), reversed(ordered));
        QCOMPARE(header->sortIndicatorSection(), column);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(current(), QStringLiteral("Ершова"));
        verifyCurrentInView();
        clickHeading(column);
        QCOMPARE(shown(column), ordered);
        QVERIFY(f.boxes.take().isEmpty());
    }

    void theSecondClickShowsNamesakesReversedToo()
    {
        // Namesakes told apart by their dates, in the order the table was read.
        QList<ProgramFixture::Student> students;
        for (const char *date : {"01.01.2001", "02.02.2002", "03.03.2003"})
            students << ProgramFixture::Student{{surname, QStringLiteral("Иванов")}, {birthDate, QString::fromUtf8(date)}};
        students.insert(1, ProgramFixture::Student{{surname, QStringLiteral("Агеев")}, {birthDate, QStringLiteral("04.04.2004")}});
        ProgramFixture f(students);
        const QStringList ascending{QStringLiteral("04.04.2004"), QStringLiteral("01.01.2001"), QStringLiteral("02.02.2002"),
                                    QStringLiteral("03.03.2003")};
        clickHeading(surnameColumn);
        QCOMPARE(shown(birthDateColumn), ascending);
        clickHeading(surnameColumn);
        QCOMPARE(shown(birthDateColumn), reversed(ascending));
        clickHeading(surnameColumn);
        QCOMPARE(shown(birthDateColumn), ascending);
        QVERIFY(f.boxes.take().isEmpty());
    }

    void theCurrentRecordStaysInViewOnALongList()
    {
        QList<ProgramFixture::Student> students;
        for (int i = 0; i < 200; ++i)
            students << ProgramFixture::Student{{surname, QStringLiteral("Студент %1").arg(i)}};
        ProgramFixture f(students);
        table().moveTo(5);
        clickHeading(surnameColumn);
        clickHeading(surnameColumn);  // "Студент 5" is now far down
        QCOMPARE(current(), QStringLiteral("Студент 5"));
        QCOMPARE(table().recNo(), 194);
        QCoreApplication::processEvents();
        verifyCurrentInView();
    }

    void movesAndDeleteFollowTheOrder()
    {
        ProgramFixture f(sixStudents());
        clickHeading(surnameColumn);
        click(QStringLiteral("Button8"));  // ">": the last
        QCOMPARE(current(), QStringLiteral("Жуков"));
        click(QStringLiteral("Button7"));  // "<<"
        QCOMPARE(current(), QStringLiteral("Ершова"));
        click(QStringLiteral("Button9"));  // "<": the first
        QCOMPARE(current(), QStringLiteral("абрамов"));
        click(QStringLiteral("Button6"));  // ">>"
        QCOMPARE(current(), QStringLiteral("Агеев"));
        f.boxes.answer(QStringLiteral("OK"));
        click(QStringLiteral("Button5"));  // "Удалить"
        QCOMPARE(f.boxes.take().size(), 1);
        QCOMPARE(current(), QStringLiteral("Егоров"));
        QCOMPARE(f.db.rowCount(), 5);
        QCOMPARE(shown(), QStringList(alphabetical).mid(0, 1) + alphabetical.mid(2));
        verifyCurrentInView();
    }

    void theOrderStaysThroughTheFilterAndFindFollowsIt()
    {
        ProgramFixture f(sixStudents());
        clickHeading(surnameColumn);
        clickHeading(surnameColumn);
        table().setFilter(QStringLiteral("Группа='ПИ-21'"));
        QCOMPARE(shown(), (QStringList{QStringLiteral("Ёлкин"), QStringLiteral("Егоров"), QStringLiteral("абрамов")}));
        QCOMPARE(grid()->horizontalHeader()->sortIndicatorSection(), surnameColumn);
        table().setFilter(QString());
        QCOMPARE(shown(), reversed(alphabetical));
        // The first in the list as shown, not in the table.
        QVERIFY(table().locate(surname, QStringLiteral("егоров")));
        QCOMPARE(table().recNo(), 3);
        const auto found = table().find(QStringLiteral("ов"), TableDataSet::Direction::Forward);
        QVERIFY(found);
        QCOMPARE(current(), QStringLiteral("абрамов"));
    }

    void newAndChangedStudentsTakeTheirPlace()
    {
        ProgramFixture f(sixStudents());
        clickHeading(surnameColumn);
        // A new record is made where the clerk stands and, once written, goes to its place.
        table().moveTo(5);
        table().insert();
        QCOMPARE(table().recNo(), 5);
        table().setFieldValue(surname, QStringLiteral("Бобров"));
        table().post();
        QCOMPARE(current(), QStringLiteral("Бобров"));
        QCOMPARE(table().recNo(), 2);
        QCOMPARE(shown().mid(1, 3), (QStringList{QStringLiteral("Агеев"), QStringLiteral("Бобров"), QStringLiteral("Егоров")}));
        verifyCurrentInView();
        // A surname typed over in the summary panel moves its student once written.
        QLineEdit *name = ProgramFixture::child<QLineEdit>(Form1, QStringLiteral("DBEdit1"));
        name->setFocus();
        name->selectAll();
        typeText(name, QStringLiteral("Яковлев"));
        QCOMPARE(table().recNo(), 2);
        click(QStringLiteral("Button11"));  // "Сохранить"
        QCOMPARE(current(), QStringLiteral("Яковлев"));
        QCOMPARE(table().recNo(), 6);
        QCOMPARE(shown().last(), QStringLiteral("Яковлев"));
        verifyCurrentInView();
        // Another program's new student joins the list at its place; the current record stays.
        f.db.insert({{surname, QStringLiteral("Иванов")}});
        QTRY_COMPARE(grid()->model()->rowCount(), 8);
        QCOMPARE(shown(), (QStringList{QStringLiteral("абрамов"), QStringLiteral("Агеев"), QStringLiteral("Егоров"),
                                       QStringLiteral("Ёлкин"), QStringLiteral("Ершова"), QStringLiteral("Жуков"),
                                       QStringLiteral("Иванов"), QStringLiteral("Яковлев")}));
        QCOMPARE(current(), QStringLiteral("Яковлев"));
        QCOMPARE(grid()->currentIndex().row(), 7);
        QVERIFY(f.boxes.take().isEmpty());
    }
};

TEST_MAIN(OrderTest)
#include "test_order.moc"
