#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// A filter criteria string, parsed once and evaluated over the rows in memory; never turned into SQL.
//
//   expression := term { OR term }
//   term       := factor { AND factor }
//   factor     := '(' expression ')' | field operator value
//   operator   := = | <> | < | > | <= | >= | LIKE
//   value      := 'text' (with '' for a quote) | number | NULL
//
// Keywords and field names are matched without regard to case; a field name may be written in
// brackets: [Группа]. Text is compared without regard to case; LIKE takes * or % as "any characters"
// anywhere in the pattern. A field without a value satisfies only "= NULL". A number is compared
// numerically with a field whose trimmed text is a number, and as text with any other.
class FilterExpression {
public:
    // Index of the named field, or -1 when the data set has no such field. It should match the
    // name without regard to case.
    using FieldResolver = std::function<int(const QString &name)>;
    // Value of a field of the row under test: a view of the data set's own text, valid while matches()
    // runs (a view costs half of what a QString per field does over a whole table); nullopt when the
    // field has no value.
    using FieldValue = std::optional<QStringView>;
    using FieldReader = std::function<FieldValue(int field)>;

    // Throws FilterError saying what is wrong and at which character position (1-based).
    static FilterExpression parse(const QString &text, const FieldResolver &resolve);

    // The beginnings of every text that `field = 'text'` lets through, each `length` characters:
    // as many of the text's first characters as keep the number of beginnings within `most`, so
    // that a database can select by them and the filter choose among what it reads. No beginnings
    // when not even the first character can be given.
    struct TextStarts {
        int length = 0;
        QStringList starts;
    };
    static TextStarts equalTextStarts(QStringView text, int most);

    // Calls row() once for each comparison it evaluates; AND and OR stop at the first operand that decides.
    bool matches(const FieldReader &row) const;
    // A reader returning anything else (a QString, say) would compile and hand out views of temporaries.
    template <typename Read>
        requires(!std::is_same_v<std::invoke_result_t<const Read &, int>, FieldValue>)
    bool matches(const Read &row) const = delete;

    FilterExpression(FilterExpression &&) noexcept;
    FilterExpression &operator=(FilterExpression &&) noexcept;
    ~FilterExpression();

    struct Node;

private:
    explicit FilterExpression(std::unique_ptr<Node> root);
    std::unique_ptr<Node> m_root;
};
