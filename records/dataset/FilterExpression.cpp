/*
 * Turns the text of a filter condition into a tree of comparisons and tests rows against it.
 * Parser reads the text by recursive descent, asks the resolver for each field's number and throws
 * FilterError at the first problem. The resulting nodes are evaluated through matches, which
 * fetches field values by way of the row reader. Text is compared case-folded, code point by code
 * point, and the constants are folded once while parsing. equalTextStarts stands apart from the
 * tree: it lists the spellings with which a text equal to a given one, case aside, can begin.
 */
#include "records/dataset/FilterExpression.h"

#include "records/UserFacingError.h"

#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Parentheses deeper than this are refused, so that parsing and evaluation cannot exhaust the stack.
constexpr int maxNesting = 200;

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Latin letters, the underscore and the letters of the Cyrillic block U+0400 to U+04FF. A field
// whose name holds other characters, a space for instance, has to be written in square brackets.
bool isNameStart(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'_' || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
        || (u >= 0x0400 && u <= 0x04FF && c.isLetter());
}

bool isNamePart(QChar c) { return isNameStart(c) || isAsciiDigit(c); }

// The code point at `i`, case-folded; advances `i` past it.
char32_t takeFolded(QStringView text, qsizetype &i)
{
    char32_t c = text[i++].unicode();
    // A surrogate pair is joined before folding and moves `i` by two units; a surrogate without
    // its partner is taken as a code point by itself.
    if (QChar::isHighSurrogate(c) && i < text.size() && text[i].isLowSurrogate())
        c = QChar::surrogateToUcs4(char16_t(c), text[i++].unicode());
    return QChar::toCaseFolded(c);
}

std::u32string folded(QStringView text)
{
    std::u32string result;
    for (qsizetype i = 0; i < text.size();)
        result.push_back(takeFolded(text, i));
    return result;
}

// Every code point that folds to `folded`, `folded` first when it folds to itself.
const std::vector<char32_t> &foldingTo(char32_t folded)
{
    // Built once, on the first call, by folding every code point. It lists only those that change,
    // so "k" leads to "K" and the Kelvin sign, while a digit has no entry.
    static const std::unordered_map<char32_t, std::vector<char32_t>> others = [] {
        std::unordered_map<char32_t, std::vector<char32_t>> map;
        for (char32_t c = 0; c <= 0x10ffff; ++c)
            if (!QChar::isSurrogate(c) && QChar::toCaseFolded(c) != c)
                map[QChar::toCaseFolded(c)].push_back(c);
        return map;
    }();
    // The returned reference is to this per-thread vector, which the next call on the same thread
    // overwrites. A caller must be done with one result before asking for another.
    thread_local std::vector<char32_t> all;
    all.clear();
    if (QChar::toCaseFolded(folded) == folded)
        all.push_back(folded);
    if (const auto found = others.find(folded); found != others.end())
        all.insert(all.end(), found->second.begin(), found->second.end());
    return all;
}

// Compares text with an already folded constant without regard to case, in code point order.
int compareFolded(QStringView text, std::u32string_view constant)
{
    // Where one side is a beginning of the other, the shorter is the smaller: "ab" against "abc"
    // gives -1, "abcd" against "abc" gives 1.
    qsizetype i = 0;
    for (const char32_t expected : constant) {
        if (i == text.size())
            return -1;
        const char32_t c = takeFolded(text, i);
        if (c != expected)
            return c < expected ? -1 : 1;
    }
    return i < text.size() ? 1 : 0;
}

// A number as written: optional sign, digits, optionally a point and more digits. Compared digit by
// digit, so any length is exact.
struct Decimal {
    bool negative = false;
    QStringView integer;   // without leading zeros
    QStringView fraction;  // without trailing zeros

    bool isZero() const { return integer.isEmpty() && fraction.isEmpty(); }
};

// Accepts the whole text or nothing: "-007.50" gives negative, integer "7" and fraction "5", while
// ".5", "5.", "1e3" and the empty text give nullopt. The views point into `text`, which must
// outlive the result.
std::optional<Decimal> parseDecimal(QStringView text)
{
    Decimal number;
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        number.negative = text[0] == u'-';
        ++i;
    }
    const qsizetype integerStart = i;
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    if (i == integerStart)
        return std::nullopt;
    number.integer = text.sliced(integerStart, i - integerStart);
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fractionStart = ++i;
        while (i < text.size() && isAsciiDigit(text[i]))
            ++i;
        if (i == fractionStart)
            return std::nullopt;
        number.fraction = text.sliced(fractionStart, i - fractionStart);
    }
    if (i != text.size())
        return std::nullopt;
    // Zero loses all its digits here, which is what isZero tests, and "1.50" comes out the same as
    // "1.5".
    while (!number.integer.isEmpty() && number.integer.front() == u'0')
        number.integer = number.integer.sliced(1);
    while (!number.fraction.isEmpty() && number.fraction.back() == u'0')
        number.fraction.chop(1);
    return number;
}

int compareDecimal(const Decimal &a, const Decimal &b)
{
    // Checked before the signs, so that "-0" equals "0".
    if (a.isZero() && b.isZero())
        return 0;
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    // Digit strings without leading zeros: the longer is the larger, equal lengths compare as text.
    int magnitude = a.integer.size() == b.integer.size() ? a.integer.compare(b.integer)
                                                         : (a.integer.size() < b.integer.size() ? -1 : 1);
    // Fractions compare as text from the point on: "5" is above "45", as 0.5 is above 0.45, and
    // with trailing zeros gone a beginning such as "5" is below "51". Only the sign of the result
    // has meaning.
    if (magnitude == 0)
        magnitude = a.fraction.compare(b.fraction);
    return a.negative ? -magnitude : magnitude;
}

// A LIKE pattern split at its wildcards: "ПИ*2%1" -> {"пи", "2", "1"}. The first piece must start
// the text, the last must end it, the others must follow in order between them.
class LikePattern {
public:
    // Has no pieces, and matches reads the first one, so a default pattern must not be matched.
    // Comparison keeps one as a placeholder until the parser assigns a real pattern for LIKE.
    LikePattern() = default;
    explicit LikePattern(std::u32string_view pattern)
    {
        std::u32string piece;
        for (const char32_t c : pattern) {
            if (c == U'*' || c == U'%')
                m_pieces.push_back(std::exchange(piece, {}));
            else
                piece.push_back(c);
        }
        // Pushed even when empty: "пи*" becomes {"пи", ""}, whose empty tail fits any ending, and
        // a pattern without wildcards becomes one piece. The pattern must arrive case-folded.
        m_pieces.push_back(std::move(piece));
    }

    bool matches(QStringView text) const
    {
        // Most values fail on the first characters: check the fixed start before folding the rest.
        qsizetype at = 0;
        for (const char32_t expected : m_pieces.front())
            if (at == text.size() || takeFolded(text, at) != expected)
                return false;
        QVarLengthArray<char32_t, 256> buffer;
        for (qsizetype i = 0; i < text.size();)
            buffer.append(takeFolded(text, i));
        const std::u32string_view value(buffer.constData(), size_t(buffer.size()));

        // Without a wildcard LIKE asks for the whole text, case aside.
        if (m_pieces.size() == 1)
            return value == m_pieces.front();
        const std::u32string &head = m_pieces.front();
        const std::u32string &tail = m_pieces.back();
        // The length check keeps head and tail from sharing characters: "аб*ба" needs four, so
        // "аба" does not match although it starts and ends as asked.
        if (value.size() < head.size() + tail.size() || !value.starts_with(head) || !value.ends_with(tail))
            return false;
        std::u32string_view between = value.substr(head.size(), value.size() - head.size() - tail.size());
        // Taking the leftmost place for each piece leaves the most room for the later ones, so no
        // backtracking is needed. For "пи*2%1" and "пи3241" the middle is "324"; "2" is found at 1
        // and "4" remains. An empty piece, as from "**", is found at once and takes nothing.
        for (size_t k = 1; k + 1 < m_pieces.size(); ++k) {
            const size_t at = between.find(m_pieces[k]);
            if (at == std::u32string_view::npos)
                return false;
            between.remove_prefix(at + m_pieces[k].size());
        }
        return true;
    }

private:
    std::vector<std::u32string> m_pieces;
};

enum class Relation { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual, Like };

// `order` is below, at or above zero as the field is less than, equal to or greater than the
// constant. LIKE has no order and is handled before this is called.
bool satisfies(Relation relation, int order)
{
    switch (relation) {
    case Relation::Equal: return order == 0;
    case Relation::NotEqual: return order != 0;
    case Relation::Less: return order < 0;
    case Relation::Greater: return order > 0;
    case Relation::LessOrEqual: return order <= 0;
    case Relation::GreaterOrEqual: return order >= 0;
    case Relation::Like: break;
    }
    return false;
}

// field relation value
struct Comparison {
    enum class Operand { Null, Text, Number };

    int field = -1;
    Relation relation = Relation::Equal;
    Operand operand = Operand::Text;
    std::u32string foldedText;  // the text, or the number as written, case-folded
    QString number;             // the number as written
    LikePattern like;

    bool holdsFor(const FilterExpression::FieldValue &value) const
    {
        // "= NULL" holds when the field has no value and "<> NULL" when it has one; the parser
        // lets no other relation through with NULL.
        if (operand == Operand::Null)
            return value.has_value() == (relation == Relation::NotEqual);
        // A field without a value fails every remaining relation, "<>" included: "a <> 'x'" does
        // not pick rows where a is null.
        if (!value)
            return false;
        if (relation == Relation::Like)
            return like.matches(*value);
        return satisfies(relation, compareWith(*value));
    }

private:
    int compareWith(QStringView value) const
    {
        if (operand == Operand::Number) {
            // With a numeric constant, "10" is above "9" and "5.0" equals "5". A field that does
            // not read as a number falls through to text comparison. The constant passed
            // parseDecimal during parsing, so dereferencing its result here is valid.
            if (const std::optional<Decimal> fieldNumber = parseDecimal(value.trimmed()))
                return compareDecimal(*fieldNumber, *parseDecimal(number));
        }
        return compareFolded(value, foldedText);
    }
};

}  // namespace

// Grows the list one folded code point at a time: for "ab" and a limit of 4 it goes from "a", "A"
// to "ab", "aB", "Ab", "AB", with length 2. The length counts code points, not UTF-16 units.
FilterExpression::TextStarts FilterExpression::equalTextStarts(QStringView text, int most)
{
    TextStarts result;
    QStringList starts{QString()};
    for (qsizetype i = 0; i < text.size();) {
        const char32_t folded = takeFolded(text, i);
        // A stored text that is not UTF-8 is read with this character in place of its bytes.
        if (folded == QChar::ReplacementCharacter)
            break;
        const std::vector<char32_t> &spellings = foldingTo(folded);
        // Stops before the list would pass `most` and keeps the shorter starts: "ab" with a limit
        // of 2 ends at "a" and "A", since the next step would make four.
        if (spellings.empty() || starts.size() * qsizetype(spellings.size()) > most)
            break;
        QStringList longer;
        for (const QString &start : starts)
            for (const char32_t c : spellings)
                longer << start + QString::fromUcs4(&c, 1);
        starts = std::move(longer);
        ++result.length;
    }
    // When not even one code point was taken, the list still holds the empty string it began with;
    // the result is then left without starts.
    if (result.length > 0)
        result.starts = std::move(starts);
    return result;
}

struct FilterExpression::Node {
    // A comparison, or the conjunction (AND) or the disjunction (OR) of the operands.
    enum class Kind { Comparison, AllOf, AnyOf };

    Kind kind = Kind::Comparison;
    Comparison comparison;
    std::vector<Node> operands;

    bool holdsFor(const FieldReader &row) const
    {
        const auto holds = [&row](const Node &operand) { return operand.holdsFor(row); };
        // Both conjunction and disjunction stop at the first operand that decides, so the fields
        // of later operands are not read. The recursion goes no deeper than the parser's limit on
        // parentheses allows.
        switch (kind) {
        case Kind::Comparison: return comparison.holdsFor(row(comparison.field));
        case Kind::AllOf: return std::all_of(operands.begin(), operands.end(), holds);
        case Kind::AnyOf: return std::any_of(operands.begin(), operands.end(), holds);
        }
        return false;
    }
};

namespace {

using Node = FilterExpression::Node;

// Recursive descent over the text; every error names the character position it found.
class Parser {
public:
    Parser(const QString &text, const FilterExpression::FieldResolver &resolve) : m_text(text), m_resolve(resolve) {}

    Node parseWhole()
    {
        Node root = disjunction(0, {});
        skipSpace();
        if (atEnd())
            return root;
        // The grammar consumes each ")" that has a partner, so one met here was never opened.
        if (m_text[m_pos] == u')')
            fail(m_pos, QStringLiteral("лишняя закрывающая скобка «)»"));
        fail(m_pos, QStringLiteral("после условия ожидается AND или OR, а стоит «%1»").arg(wordAt(m_pos)));
    }

private:
    // `preceding` is what came just before (a keyword or "("), for the message when nothing follows.
    Node disjunction(int depth, QStringView preceding)
    {
        // OR is built from AND chains and so binds weaker: "a=1 OR b=2 AND c=3" becomes AnyOf of
        // a=1 and AllOf of b=2, c=3.
        return chain(Node::Kind::AnyOf, QLatin1StringView("OR"), preceding,
                     [this, depth](QStringView before) { return conjunction(depth, before); });
    }

    Node conjunction(int depth, QStringView preceding)
    {
        return chain(Node::Kind::AllOf, QLatin1StringView("AND"), preceding,
                     [this, depth](QStringView before) { return factor(depth, before); });
    }

    // operand { keyword operand }, gathered into one node so that long chains stay flat.
    template <typename ParseOperand>
    Node chain(Node::Kind kind, QLatin1StringView keyword, QStringView preceding, ParseOperand parseOperand)
    {
        Node first = parseOperand(preceding);
        // A lone operand is returned as it is, so an AllOf or AnyOf node has at least two
        // operands.
        if (!atKeyword(keyword))
            return first;
        Node all;
        all.kind = kind;
        all.operands.push_back(std::move(first));
        while (atKeyword(keyword)) {
            // atKeyword has skipped the white space, so takeName starts right at the keyword. Its
            // spelling as typed goes on to the operand, for the message when nothing follows.
            const QStringView written = takeName();
            all.operands.push_back(parseOperand(written));
        }
        return all;
    }

    Node factor(int depth, QStringView preceding)
    {
        skipSpace();
        if (atEnd()) {
            // Only the very first operand has nothing before it, so here the whole condition is
            // blank.
            if (preceding.isEmpty())
                fail(m_pos, QStringLiteral("условие отбора пустое"));
            fail(m_pos, QStringLiteral("после «%1» нет условия").arg(preceding));
        }
        if (m_text[m_pos] != u'(') {
            Node node;
            node.comparison = comparison();
            return node;
        }
        const qsizetype open = m_pos;
        // `depth` is the number of parentheses already open: 200 nested ones are accepted, and the
        // 201st is refused at its own position.
        if (depth == maxNesting)
            fail(open, QStringLiteral("скобки вложены глубже %1 уровней").arg(maxNesting));
        ++m_pos;
        Node inner = disjunction(depth + 1, QStringView(u"("));
        skipSpace();
        // Reported at the opening parenthesis, as the end of the text would not show which one
        // lacks its partner.
        if (atEnd())
            fail(open, QStringLiteral("не закрыта скобка «(»"));
        if (m_text[m_pos] != u')')
            fail(m_pos, QStringLiteral("ожидается «)», AND или OR, а стоит «%1»").arg(wordAt(m_pos)));
        ++m_pos;
        return inner;
    }

    // factor has skipped white space and made sure a character is left; fieldName reads it without
    // checking again.
    Comparison comparison()
    {
        Comparison result;
        const qsizetype nameStart = m_pos;
        const QString name = fieldName();
        result.field = m_resolve(name);
        if (result.field < 0)
            fail(nameStart, QStringLiteral("нет поля «%1»").arg(name));

        skipSpace();
        const qsizetype relationStart = m_pos;
        if (!takeRelation(result.relation))
            fail(relationStart, QStringLiteral("после поля «%1» нет знака сравнения (=, <>, <, >, <=, >= или LIKE)").arg(name));
        const QStringView relation = QStringView(m_text).sliced(relationStart, m_pos - relationStart);

        skipSpace();
        const qsizetype valueStart = m_pos;
        // Catches a missing value early, as in "a =" or "(a = )", and a doubled sign as in "a = =
        // 5", before takeWord would take the sign for a value.
        if (atEnd() || QStringView(u"=<>()").contains(m_text[m_pos]))
            fail(valueStart, QStringLiteral("после «%1» нет значения").arg(relation));
        // Quoting makes any value a text: '5' is compared as characters and 'NULL' is an ordinary
        // word. An empty pair of quotes is an empty text, which differs from NULL.
        if (m_text[m_pos] == u'\'') {
            result.foldedText = folded(quotedText());
        } else {
            const QStringView word = takeWord();
            if (word.compare(QLatin1StringView("NULL"), Qt::CaseInsensitive) == 0) {
                if (result.relation != Relation::Equal && result.relation != Relation::NotEqual)
                    fail(valueStart, QStringLiteral("NULL сравнивается только знаками = и <>"));
                result.operand = Comparison::Operand::Null;
            } else if (parseDecimal(word)) {
                // Both forms are kept: the number for fields that read as numbers, the folded text
                // for those that do not and for LIKE, so "a LIKE 12" matches the text "12".
                result.operand = Comparison::Operand::Number;
                result.number = word.toString();
                result.foldedText = folded(word);
            } else {
                // Quotes inside the word are doubled so that the suggested value parses as shown:
                // it's is offered as 'it''s'.
                QString corrected = word.toString();
                corrected.replace(u'\'', QStringLiteral("''"));
                fail(valueStart, QStringLiteral("текстовое значение пишется в одинарных кавычках, например '%1'").arg(corrected));
            }
        }
        if (result.relation == Relation::Like)
            result.like = LikePattern(result.foldedText);
        return result;
    }

    QString fieldName()
    {
        const qsizetype start = m_pos;
        // Brackets admit any name, with spaces or equal to a keyword, such as [AND]. The first "]"
        // ends it, and spaces inside are passed to the resolver unchanged.
        if (m_text[m_pos] == u'[') {
            const qsizetype close = m_text.indexOf(u']', m_pos + 1);
            if (close < 0)
                fail(m_pos, QStringLiteral("не закрыта квадратная скобка «[»"));
            const QString name = m_text.sliced(m_pos + 1, close - m_pos - 1);
            if (name.trimmed().isEmpty())
                fail(m_pos, QStringLiteral("в квадратных скобках нет имени поля"));
            m_pos = close + 1;
            return name;
        }
        if (!isNameStart(m_text[m_pos]))
            fail(m_pos, QStringLiteral("ожидается имя поля, а стоит «%1»").arg(wordAt(m_pos)));
        const QStringView name = takeName();
        // An unbracketed keyword here means a field name was left out, as in "a = 1 AND OR b = 2";
        // this message says so instead of reporting an unknown field.
        for (const char *keyword : {"AND", "OR", "LIKE", "NULL"}) {
            if (name.compare(QLatin1StringView(keyword), Qt::CaseInsensitive) == 0)
                fail(start, QStringLiteral("ожидается имя поля, а стоит «%1»").arg(name));
        }
        return name.toString();
    }

    bool takeRelation(Relation &relation)
    {
        // The two-character signs must come first: were "<" tried before "<=", the "=" would be
        // left over and reported as a missing value.
        static const std::pair<QStringView, Relation> signs[] = {
            {u"<=", Relation::LessOrEqual}, {u">=", Relation::GreaterOrEqual}, {u"<>", Relation::NotEqual},
            {u"=", Relation::Equal},        {u"<", Relation::Less},            {u">", Relation::Greater},
        };
        const QStringView rest = QStringView(m_text).sliced(m_pos);
        for (const auto &[sign, meaning] : signs) {
            if (rest.startsWith(sign)) {
                relation = meaning;
                m_pos += sign.size();
                return true;
            }
        }
        if (atKeyword(QLatin1StringView("LIKE"))) {
            relation = Relation::Like;
            takeName();
            return true;
        }
        return false;
    }

    // 'text' with '' standing for one quote; m_pos is at the opening quote.
    QString quotedText()
    {
        const qsizetype open = m_pos;
        QString text;
        for (qsizetype from = open + 1;;) {
            const qsizetype quote = m_text.indexOf(u'\'', from);
            if (quote < 0)
                fail(open, QStringLiteral("не закрыта кавычка «'»"));
            text += QStringView(m_text).sliced(from, quote - from);
            // A doubled quote adds one quote and the search goes on after the pair; a single one
            // ends the text. In '''' the second and third characters give the quote and the fourth
            // closes, with m_pos just past it.
            if (quote + 1 < m_text.size() && m_text[quote + 1] == u'\'') {
                text += u'\'';
                from = quote + 2;
            } else {
                m_pos = quote + 1;
                return text;
            }
        }
    }

    // The characters up to the next white space or ")": a number, NULL, or a text left unquoted.
    QStringView takeWord()
    {
        const qsizetype start = m_pos;
        m_pos = wordEnd(start);
        return QStringView(m_text).sliced(start, m_pos - start);
    }

    qsizetype wordEnd(qsizetype from) const
    {
        qsizetype end = from;
        while (end < m_text.size() && !m_text[end].isSpace() && m_text[end] != u')')
            ++end;
        // Takes at least one character, so a message about a stray ")" can quote it. `from` must
        // be inside the text; the callers have ruled out its end.
        return std::max(end, from + 1);
    }

    QStringView wordAt(qsizetype at) const { return QStringView(m_text).sliced(at, wordEnd(at) - at); }

    bool atKeyword(QLatin1StringView keyword)
    {
        skipSpace();
        // Skips white space even when the answer is no. The whole name is compared, so "ORDER" is
        // not taken for OR; at the end of the text the name is empty and matches no keyword.
        return nameAt(m_pos).compare(keyword, Qt::CaseInsensitive) == 0;
    }

    QStringView nameAt(qsizetype at) const
    {
        qsizetype end = at;
        if (end < m_text.size() && isNameStart(m_text[end])) {
            while (end < m_text.size() && isNamePart(m_text[end]))
                ++end;
        }
        return QStringView(m_text).sliced(at, end - at);
    }

    QStringView takeName()
    {
        const QStringView name = nameAt(m_pos);
        m_pos += name.size();
        return name;
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }

    bool atEnd() const { return m_pos == m_text.size(); }

    // Positions count characters, so a character outside the BMP (two UTF-16 units) counts once.
    [[noreturn]] void fail(qsizetype at, const QString &problem) const
    {
        qsizetype column = 1;
        for (qsizetype i = 0; i < at; ++i) {
            if (!(m_text[i].isLowSurrogate() && i > 0 && m_text[i - 1].isHighSurrogate()))
                ++column;
        }
        // All three arguments go in with one call, which does not search the inserted text for
        // markers. With chained calls, a "%2" in the user's LIKE pattern would be replaced by the
        // position.
        throw FilterError(QStringLiteral("Ошибка в условии отбора «%1», позиция %2: %3.")
                              .arg(m_text, QString::number(column), problem));
    }

    // The text and the resolver are held by reference, and the views taken while parsing point
    // into the text, so both must outlive the parser.
    const QString &m_text;
    const FilterExpression::FieldResolver &m_resolve;
    qsizetype m_pos = 0;
};

}  // namespace

FilterExpression FilterExpression::parse(const QString &text, const FieldResolver &resolve)
{
    // The parser lives only for this expression; the tree owns copies of its constants and does
    // not refer to `text` afterwards. A FilterError leaves before any expression exists.
    return FilterExpression(std::make_unique<Node>(Parser(text, resolve).parseWhole()));
}

bool FilterExpression::matches(const FieldReader &row) const { return m_root->holdsFor(row); }

// The constructor, moves and destructor are defined after Node because destroying a unique_ptr to
// it needs the complete type. A moved-from expression has no tree, so matches must not be called
// on it.
FilterExpression::FilterExpression(std::unique_ptr<Node> root) : m_root(std::move(root)) {}
FilterExpression::FilterExpression(FilterExpression &&) noexcept = default;
FilterExpression &FilterExpression::operator=(FilterExpression &&) noexcept = default;
FilterExpression::~FilterExpression() = default;
