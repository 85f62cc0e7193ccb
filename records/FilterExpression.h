#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A filter criteria string, parsed once and evaluated over the rows in memory; never turned into SQL.
//
//   expression := term { OR term }
//   term       := factor { AND factor }
//   factor     := '(' expression ')' | field operator value
//   operator   := = | <> | < | > | <= | >= | LIKE
//   value      := 'text' (with '' for a quote) | number | NULL
//
// Field names are matched without regard to case and may be written in brackets: [Группа].
// Text is compared without regard to case; LIKE takes * or % as "any characters".
class FilterExpression {
public:
    // Index of the named field, or -1 when the data set has no such field.
    using FieldResolver = std::function<int(const QString &name)>;
    // Value of a field of the row under test; nullopt when the field has no value.
    using FieldReader = std::function<std::optional<QString>(int field)>;

    // Throws FilterError saying what is wrong and at which character position.
    static FilterExpression parse(const QString &text, const FieldResolver &resolve);

    bool matches(const FieldReader &row) const;

    FilterExpression(FilterExpression &&) noexcept;
    FilterExpression &operator=(FilterExpression &&) noexcept;
    ~FilterExpression();

    struct Node;

private:
    explicit FilterExpression(std::unique_ptr<Node> root);
    std::unique_ptr<Node> m_root;
};
