// Filter expressions over a few rows in memory: which rows they select, and how bad ones are refused.
#include "records/dataset/FilterExpression.h"
#include "records/dataset/PackedRowText.h"
#include "records/TextMatching.h"
#include "records/UserFacingError.h"
#include "tests/TestMain.h"

#include <QtTest>

#include <array>
#include <optional>
#include <vector>

namespace {

// The position of a name here is the field number: resolve() returns it, and each row below stores
// its values in the same order.
const QStringList fieldNames{QStringLiteral("Группа"), QStringLiteral("ФамилияСТ"), QStringLiteral("Оплачено")};

using Row = std::array<FilterExpression::FieldValue, 3>;

// Expected results are lists of indexes into these rows, counted from 0, so a row added or moved
// changes the lists in the tests. Each row brings its own case: row 2 has no group while row 3 has
// an empty one, row 3 pays " 1500.0 " with spaces around it, and rows 2 and 5 pay something that
// does not read as a number.
const std::vector<Row> rows{
    {u"ПИ-21", u"Иванов", u"1500"},
    {u"пи-21", u"ёлкина", u"900"},
    {std::nullopt, u"O'Брайен", u"нет"},
    {u"", u"ПЕТРОВА", u" 1500.0 "},
    {u"ИС-22", u"Ёлкин", u"10000"},
    {u"ПИ-2", std::nullopt, u"12,5"},
};

// The parser calls this for each field name it meets. Case is ignored, so «группа» gives 0, but
// the rest must match exactly: «Группа » with a space at its end gives -1, which the parser
// reports as an unknown field.
int resolve(const QString &name)
{
    for (int i = 0; i < fieldNames.size(); ++i) {
        if (fieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Parses once, then asks the same filter about each row in turn, so the indexes come out in
// ascending order and the expected lists must be written that way. A FilterError from parsing is
// not caught here.
QList<int> selected(const QString &expression)
{
    const FilterExpression filter = FilterExpression::parse(expression, resolve);
    QList<int> result;
    for (int i = 0; i < int(rows.size()); ++i) {
        // The filter knows rows only through this callback: it passes a field number that
        // resolve() gave out and gets the text, or nullopt where the row has no value.
        if (filter.matches([&row = rows[i]](int field) -> std::optional<QStringView> {
            if (!row[field])
                return std::nullopt;
            // A view of the row's own text is enough, as the rows live as long as the program.
            return QStringView(*row[field]);
        }))
            result.append(i);
    }
    return result;
}

// nested(2, "x") gives "((x))", so the depth is exactly the number of parentheses open around the
// inner condition.
QString nested(int depth, const QString &inner)
{
    return QString(depth, u'(') + inner + QString(depth, u')');
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with _data fills the table for the
// test of the same name, which then runs once for each row. QFETCH finds a column by its name and
// type, so both must agree with addColumn.
class FilterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Stored text is decoded by a quick way of our own; whatever the bytes, the text must be what
    // Qt's decoder makes of them, folded or not.
    void storedBytesReadAsQtsDecoderReadsThem_data()
    {
        // No expected text is listed: the test takes it from Qt's decoder, so a new row needs
        // nothing but bytes.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ASCII") << QByteArray("Group 7");
        QTest::newRow("Cyrillic, ё") << QStringLiteral("ЁлкинА ёж").toUtf8();
        // № and € take three bytes each in UTF-8, 𐐀 and 𝄞 take four and become surrogate pairs in
        // a QString. 𐐀 also has a lower-case form, so folding meets a pair too.
        QTest::newRow("three and four bytes") << QStringLiteral("№ € 𐐀𝄞").toUtf8();
        QTest::newRow("a byte order mark first") << QByteArray("\xef\xbb\xbfabc");
        QTest::newRow("a byte order mark inside") << QByteArray("a\xef\xbb\xbf");
        QTest::newRow("cut short") << QByteArray("ab\xd0");
        QTest::newRow("a lone continuation") << QByteArray("a\x80b");
        QTest::newRow("overlong") << QByteArray("\xc0\xaf\xe0\x80\xaf");
        QTest::newRow("a surrogate") << QByteArray("\xed\xa0\x80");
        QTest::newRow("beyond Unicode") << QByteArray("\xf4\x90\x80\x80");
        QTest::newRow("empty") << QByteArray();
    }

    void storedBytesReadAsQtsDecoderReadsThem()
    {
        QFETCH(QByteArray, bytes);
        // QStringDecoder keeps state from one call to the next, so each row gets a new one.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString expected = decoder.decode(bytes);
        Utf8Scratch scratch;
        QCOMPARE(scratch.decode(bytes).toString(), expected);
        // The text already there shows that folding appends: a version that overwrote its target
        // would lose "до ".
        QString folded = QStringLiteral("до ");
        TextMatching::appendFoldedUtf8(folded, bytes);
        QCOMPARE(folded, QStringLiteral("до ") + TextMatching::folded(expected));
    }

    void selectsTheMatchingRows_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QList<int>>("expected");
        // Text: without regard to case, no value satisfies nothing but "= NULL", empty text is a value.
        QTest::newRow("equal ignores case") << QStringLiteral("Группа='пи-21'") << QList<int>{0, 1};
        // The typed capitals have to match «ёлкина» of row 1 in full; «Ёлкин» of row 4 is one
        // letter short and stays out.
        QTest::newRow("ё and Ё") << QStringLiteral("ФамилияСТ='ЁЛКИНА'") << QList<int>{1};
        QTest::newRow("doubled quote") << QStringLiteral("ФамилияСТ='o''брайен'") << QList<int>{2};
        QTest::newRow("not equal skips no value") << QStringLiteral("Группа<>'ПИ-21'") << QList<int>{3, 4, 5};
        QTest::newRow("empty text") << QStringLiteral("Группа=''") << QList<int>{3};
        QTest::newRow("= NULL") << QStringLiteral("Группа=NULL") << QList<int>{2};
        QTest::newRow("<> null") << QStringLiteral("Группа <> null") << QList<int>{0, 1, 3, 4, 5};
        // Row 5 stays out because «пи-2» begins with «пи» and is longer, which puts it after «пи».
        // The empty group of row 3 comes before any other text.
        QTest::newRow("text order") << QStringLiteral("Группа<'пи'") << QList<int>{3, 4};
        QTest::newRow("text order inclusive") << QStringLiteral("Группа>='ПИ-21'") << QList<int>{0, 1};
        // Numbers: numerically where the trimmed field is a number, as text otherwise.
        QTest::newRow("number greater") << QStringLiteral("Оплачено>1000") << QList<int>{0, 2, 3, 4, 5};
        // "12,5" of row 5 is not a number, so it is compared as text with "1000": the second
        // character decides, 2 comes after 0, and the row is not less.
        QTest::newRow("number less") << QStringLiteral("Оплачено<1000") << QList<int>{1};
        // The plus sign, the leading zero and the zeros after the point do not count, and row 3
        // matches once its spaces are trimmed.
        QTest::newRow("number equal, other spelling") << QStringLiteral("Оплачено=+01500.00") << QList<int>{0, 3};
        // Row 5 gets in by text order: "12,5" comes after "-900.5", because 1 follows the minus
        // sign, and before "900", because 1 precedes 9.
        QTest::newRow("range with sign and decimals")
            << QStringLiteral("Оплачено>=-900.5 AND Оплачено<=900") << QList<int>{1, 5};
        // Quotes turn the comparison into one of text, so " 1500.0 " of row 3 no longer equals
        // 1500.
        QTest::newRow("quoted digits are text") << QStringLiteral("Оплачено='1500'") << QList<int>{0};
        // No group reads as a number, so each is compared with "21" as text and differs. Row 2 has
        // no value and stays out.
        QTest::newRow("number against text field") << QStringLiteral("Группа<>21") << QList<int>{0, 1, 3, 4, 5};
        // LIKE: * and % anywhere, pieces may not overlap.
        QTest::newRow("like prefix") << QStringLiteral("Группа LIKE 'пи*'") << QList<int>{0, 1, 5};
        QTest::newRow("like inside") << QStringLiteral("ФамилияСТ like '%ЁЛКИН%'") << QList<int>{1, 4};
        QTest::newRow("like middle") << QStringLiteral("Группа Like 'П*1'") << QList<int>{0, 1};
        // «ПИ-2» of row 5 has a single 2, which the piece before the star has used up, so nothing
        // is left for the piece after it.
        QTest::newRow("like pieces do not overlap") << QStringLiteral("Группа LIKE 'ПИ-2*2'") << QList<int>{};
        QTest::newRow("like several") << QStringLiteral("Группа LIKE '*-*2*'") << QList<int>{0, 1, 4, 5};
        QTest::newRow("like anything") << QStringLiteral("Группа LIKE '*'") << QList<int>{0, 1, 3, 4, 5};
        QTest::newRow("like without wildcard") << QStringLiteral("Группа LIKE 'пи-2'") << QList<int>{5};
        QTest::newRow("like empty") << QStringLiteral("Группа LIKE ''") << QList<int>{3};
        // AND before OR, parentheses, spelling of keywords and names, white space.
        QTest::newRow("AND before OR")
            << QStringLiteral("Группа='ИС-22' OR Группа='пи-21' AND Оплачено=900") << QList<int>{1, 4};
        // The same conditions as in the row before, where AND bound first and let row 4 in by its
        // group alone. Here row 4 must also have paid 900, and it has 10000.
        QTest::newRow("parentheses")
            << QStringLiteral("(Группа='ИС-22' OR Группа='пи-21') AND Оплачено=900") << QList<int>{1};
        // Row 2 has no group, so it fails the three <> conditions, and neither surname condition
        // saves it. Row 5 has no surname but passes by its group as well.
        QTest::newRow("long chains")
            << QStringLiteral("Группа<>'а' and Группа<>'б' AND Группа<>'в' or ФамилияСТ='иванов' OR ФамилияСТ=NULL")
            << QList<int>{0, 1, 3, 4, 5};
        QTest::newRow("case and white space")
            << QStringLiteral("  группа='ис-22'\tor\n[ФАМИЛИЯст]  =  'иванов'  ") << QList<int>{0, 4};
        QTest::newRow("no space around keywords") << QStringLiteral("Группа='ис-22'OR(Оплачено=900)") << QList<int>{1, 4};
        // This is the deepest nesting accepted; one level more is refused in
        // refusesBadExpressions().
        QTest::newRow("200 parentheses") << nested(200, QStringLiteral("Группа='ИС-22'")) << QList<int>{4};
    }

    void selectsTheMatchingRows()
    {
        QFETCH(QString, expression);
        QFETCH(QList<int>, expected);
        QCOMPARE(selected(expression), expected);
    }

    // Signed numbers order by value: the larger magnitude of two negatives is the smaller number.
    void comparesSignedNumbers_data()
    {
        QTest::addColumn<QString>("paid");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("holds");
        QTest::newRow("-5 < -2") << QStringLiteral("-5") << QStringLiteral("<-2") << true;
        QTest::newRow("-2 > -5") << QStringLiteral("-2") << QStringLiteral(">-5") << true;
        // Without the sign 10 is larger than 9 because it has more digits, and the minus turns
        // that round. Comparing character by character would put 1 before 9 and go wrong for the
        // positive pair.
        QTest::newRow("-10 < -9, longer digits") << QStringLiteral("-10") << QStringLiteral("<-9") << true;
        QTest::newRow("-2.5 < -2.4, by fraction") << QStringLiteral("-2.5") << QStringLiteral("<-2.4") << true;
        QTest::newRow("-1.25 > -1.5") << QStringLiteral("-1.25") << QStringLiteral(">-1.5") << true;
        QTest::newRow("-3 is not > -3") << QStringLiteral("-3") << QStringLiteral(">-3") << false;
        QTest::newRow("-0 = 0") << QStringLiteral("-0") << QStringLiteral("=0") << true;
        QTest::newRow("-1 < 1") << QStringLiteral("-1") << QStringLiteral("<1") << true;
    }

    void comparesSignedNumbers()
    {
        QFETCH(QString, paid);
        QFETCH(QString, condition);
        QFETCH(bool, holds);
        const FilterExpression filter = FilterExpression::parse(QStringLiteral("Оплачено") + condition, resolve);
        // The callback ignores the field number, since the condition names one field and the value
        // under test stands for it.
        QCOMPARE(filter.matches([&paid](int) -> std::optional<QStringView> { return QStringView(paid); }), holds);
    }

    void refusesBadExpressions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("fragment");
        // Positions are counted from 1 and may lie one past the end: two blanks give 3, and
        // «Группа=», seven characters long, gives 8 for the missing value.
        QTest::addColumn<int>("position");
        QTest::newRow("empty") << QString() << QStringLiteral("пустое") << 1;
        QTest::newRow("blank") << QStringLiteral("  ") << QStringLiteral("пустое") << 3;
        QTest::newRow("value left empty") << QStringLiteral("Группа=") << QStringLiteral("после «=» нет значения") << 8;
        QTest::newRow("no value before )") << QStringLiteral("(Группа<>)") << QStringLiteral("после «<>» нет значения") << 10;
        QTest::newRow("doubled sign") << QStringLiteral("Группа=='ПИ-21'") << QStringLiteral("после «=» нет значения") << 8;
        QTest::newRow("unquoted text") << QStringLiteral("Группа=ПИ-21") << QStringLiteral("в одинарных кавычках, например 'ПИ-21'") << 8;
        // The message offers the value ready to type, with the quote inside it doubled. The
        // closing parenthesis is not taken into the value.
        QTest::newRow("unquoted text with quote")
            << QStringLiteral("(Группа = д'Артаньян)") << QStringLiteral("'д''Артаньян'") << 11;
        QTest::newRow("decimal comma") << QStringLiteral("Оплачено=12,5") << QStringLiteral("'12,5'") << 10;
        QTest::newRow("unclosed quote") << QStringLiteral("Группа='ПИ-21") << QStringLiteral("не закрыта кавычка") << 8;
        // The inner pair is closed, so the position is that of the outer parenthesis, not of the
        // end where the lack of it is noticed.
        QTest::newRow("unclosed parenthesis")
            << QStringLiteral("(Группа='ПИ-21' OR (Группа='ИС-22')") << QStringLiteral("не закрыта скобка") << 1;
        QTest::newRow("stray )") << QStringLiteral("Группа='ПИ-21')") << QStringLiteral("лишняя закрывающая скобка") << 15;
        QTest::newRow("missing AND")
            << QStringLiteral("Группа='ПИ-21' ФамилияСТ='Иванов'") << QStringLiteral("ожидается AND или OR, а стоит «ФамилияСТ='Иванов'»") << 16;
        QTest::newRow("garbage inside ()") << QStringLiteral("(Группа='a' ;)") << QStringLiteral("ожидается «)»") << 13;
        QTest::newRow("unknown field") << QStringLiteral("Фамилия='Иванов'") << QStringLiteral("нет поля «Фамилия»") << 1;
        // Brackets keep the space before ], so the name looked up is «Группа », which resolve()
        // does not know.
        QTest::newRow("unknown bracketed field") << QStringLiteral("[Группа ]='a'") << QStringLiteral("нет поля «Группа »") << 1;
        QTest::newRow("missing operator") << QStringLiteral("Группа 'ПИ-21'") << QStringLiteral("нет знака сравнения") << 8;
        QTest::newRow("foreign operator") << QStringLiteral("Группа!='ПИ-21'") << QStringLiteral("нет знака сравнения") << 7;
        QTest::newRow("nothing after AND") << QStringLiteral("Группа='a' AND ") << QStringLiteral("после «AND» нет условия") << 16;
        QTest::newRow("nothing inside ()") << QStringLiteral("()") << QStringLiteral("ожидается имя поля, а стоит «)»") << 2;
        QTest::newRow("keyword for field") << QStringLiteral("Группа='a' or OR Группа='b'") << QStringLiteral("ожидается имя поля, а стоит «OR»") << 15;
        QTest::newRow("value for field") << QStringLiteral("'ПИ-21'=Группа") << QStringLiteral("ожидается имя поля") << 1;
        QTest::newRow("unclosed bracket") << QStringLiteral("[Группа='a'") << QStringLiteral("квадратная скобка") << 1;
        QTest::newRow("empty brackets") << QStringLiteral("[]='a'") << QStringLiteral("нет имени поля") << 1;
        QTest::newRow("LIKE NULL") << QStringLiteral("Группа LIKE NULL") << QStringLiteral("NULL сравнивается только") << 13;
        // Positions count characters: the emoji is two UTF-16 units.
        QTest::newRow("position after emoji") << QStringLiteral("Группа='😀' X") << QStringLiteral("«X»") << 12;
        // The position is that of the first parenthesis over the limit, the 201st.
        QTest::newRow("201 parentheses") << nested(201, QStringLiteral("Группа='a'")) << QStringLiteral("глубже 200") << 201;
    }

    void refusesBadExpressions()
    {
        QFETCH(QString, expression);
        QFETCH(QString, fragment);
        QFETCH(int, position);
        try {
            FilterExpression::parse(expression, resolve);
            // Reached only when parse() returns, which means that a bad expression got through.
            QFAIL("the expression was accepted");
        } catch (const FilterError &e) {
            QVERIFY2(e.message().contains(fragment), qPrintable(e.message()));
            // The colon closes the number: without it, an expected position 1 would also be found
            // in «позиция 16».
            QVERIFY2(e.message().contains(QStringLiteral("позиция %1:").arg(position)), qPrintable(e.message()));
        }
    }
};

// The .moc file has to be included after the class, because a class with Q_OBJECT is defined in
// this .cpp and not in a header.
TEST_GUILESS_MAIN(FilterTest)
#include "test_filter.moc"
