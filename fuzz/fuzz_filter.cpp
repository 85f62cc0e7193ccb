// Feeds arbitrary bytes to the filter parser and evaluates whatever it accepts over a few rows.
#include "records/dataset/FilterExpression.h"
#include "records/UserFacingError.h"
#include "records/StudentRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// Values of every kind the comparisons treat apart: no value, empty, numbers, mixed-case Cyrillic.
const std::array<FilterExpression::FieldValue, 8> values{
    std::nullopt, u"", u"ПИ-21", u" -12.50 ", u"0", u"Ёлкина O'Брайен", u"*%", u"😀x",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const FilterExpression filter = FilterExpression::parse(
            text, [](const QString &name) { return StudentRecord::fieldIndex(name, Qt::CaseInsensitive); });
        for (std::size_t row = 0; row < values.size(); ++row)
            filter.matches([row](int field) { return values[(row + std::size_t(field)) % values.size()]; });
    } catch (const FilterError &) {
    }
    return 0;
}
