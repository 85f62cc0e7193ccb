// The view: moving by search, the filter, the order, and the current record leaving it.
#include "records/dataset/TableDataSet.h"

#include "records/dataset/FilterExpression.h"
#include "records/dataset/PackedRowText.h"
#include "records/TextMatching.h"
#include "records/Utf8Decoding.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The first field of `row` but `skipped` that holds the finder's text, or -1. The fields are
// folded into one text and searched at once: a search per field costs several times more.
int fieldHolding(const PackedRow &row, int fieldCount, int skipped, const TextMatching::Finder &finder)
{
    thread_local QString folded;
    thread_local std::vector<std::pair<qsizetype, int>> ends;  // where each field ends in `folded`, and which it is
    folded.truncate(0);  // keeps its room
    ends.clear();
    for (int field = 0; field < fieldCount; ++field) {
        if (field == skipped || row.isNull(field))
            continue;
        TextMatching::appendFoldedUtf8(folded, row.utf8(field));
        ends.emplace_back(folded.size(), field);
    }
    for (qsizetype at = finder.indexIn(folded, 0); at >= 0; at = finder.indexIn(folded, at + 1)) {
        // The first field that ends at or after the match holds it when it also starts at or before it.
        const auto holder = std::lower_bound(ends.begin(), ends.end(), at + finder.size(),
                                             [](const auto &end, qsizetype matchEnd) { return end.first < matchEnd; });
        if (holder == ends.end())
            break;
        if ((holder == ends.begin() ? 0 : std::prev(holder)->first) <= at)
            return holder->second;
    }
    return -1;
}

// Whether stored text is `text` without regard to case, as QString::compare takes it: the first
// characters folded are compared first, since most texts differ there and need no decoding.
class SameTextAsideCase {
public:
    explicit SameTextAsideCase(const QString &text) : m_text(text)
    {
        if (!text.isEmpty() && !text.front().isSurrogate())
            m_first = text.front().toCaseFolded().unicode();
    }
    bool as(QByteArrayView utf8)
    {
        if (m_first && utf8.size() >= 2 && differsAtFirst(utf8))
            return false;
        return m_scratch.decode(utf8).compare(m_text, Qt::CaseInsensitive) == 0;
    }

private:
    // Whether the first character, read from the first two bytes, is not the text's first aside
    // case. It depends on those bytes alone, so each pair is decoded once and the answer kept: a
    // register's surnames begin with few of them.
    bool differsAtFirst(QByteArrayView utf8)
    {
        const auto lead = static_cast<unsigned char>(utf8[0]);
        const bool ascii = lead < 0x80;
        std::int8_t &known = m_differs[std::size_t(lead) << 8 | (ascii ? 0 : static_cast<unsigned char>(utf8[1]))];
        if (known < 0) {
            char16_t first[2];  // room for a whole first character from the first two bytes
            known = Utf8Decoding::decodeWellFormed(utf8.first(ascii ? 1 : 2), first, [](char16_t u) { return u; })
                    && QChar(first[0]).toCaseFolded().unicode() != *m_first;
        }
        return known;
    }

    const QString &m_text;
    std::optional<char16_t> m_first;
    Utf8Scratch m_scratch;
    std::vector<std::int8_t> m_differs = std::vector<std::int8_t>(1 << 16, -1);  // by the first two bytes; -1: not yet decoded
};

}  // namespace

void TableDataSet::prefetchAhead(int viewRow, Direction direction, int lines) const
{
    const int count = recordCount();
    if (count <= int(StoredRows::prefetchAhead))
        return;
    // Round the view's ends without a division, which would cost a pass as much as its reading.
    int place = direction == Direction::Forward ? viewRow + int(StoredRows::prefetchAhead) : viewRow - int(StoredRows::prefetchAhead);
    place += place >= count ? -count : place < 0 ? count : 0;
    if (m_view.at(place) != pendingRow)
        m_rows[m_view.at(place)].prefetch(lines);
}

bool TableDataSet::locate(const QString &fieldName, const QString &text)
{
    checkActive();
    awaitWholeTable();
    writePendingChanges();
    const int field = fieldIndex(fieldName);
    if (field < 0)
        return false;
    // The view's rows alone: a match elsewhere would not be shown.
    SameTextAsideCase same(text);
    for (int viewRow = 0; viewRow < recordCount(); ++viewRow) {
        prefetchAhead(viewRow, Direction::Forward, 2);
        const std::uint32_t row = m_view.at(viewRow);
        if (row != pendingRow && !m_rows[row].isEmpty() && !m_rows[row].isNull(field) && same.as(m_rows[row].utf8(field))) {
            moveCurrent(viewRow, DataSetObserver::Scroll::Centre);
            return true;
        }
    }
    return false;
}

std::optional<TableDataSet::Found> TableDataSet::find(const QString &text, Direction direction, WorkProgress &progress)
{
    constexpr int rowsBetweenReports = 8192;
    checkActive();
    awaitWholeTable();
    writePendingChanges();
    const int current = recNo();
    if (current < 0)
        return std::nullopt;
    const TextMatching::Finder finder(text);
    const int count = recordCount();
    const int step = direction == Direction::Forward ? 1 : count - 1;  // backward: -1, modulo count
    int viewRow = current;
    for (int passed = 1; passed <= count; ++passed) {
        if (passed % rowsBetweenReports == 1)
            progress.advance(passed, count);
        viewRow = (viewRow + step) % count;
        prefetchAhead(viewRow, direction, 2);  // the rest follows as the row is read in order
        if (isDeletedElsewhere(viewRow))
            continue;
        const int field = fieldHolding(m_rows[m_view.at(viewRow)], fieldCount(), m_keyField, finder);
        if (field >= 0) {
            const bool wrapped = direction == Direction::Forward ? viewRow <= current : viewRow >= current;
            moveCurrent(viewRow, DataSetObserver::Scroll::Centre);
            return Found{field, wrapped};
        }
    }
    return std::nullopt;
}

FilterExpression TableDataSet::parseFilter(const QString &expression) const
{
    return FilterExpression::parse(expression, [this](const QString &name) { return fieldIndex(name); });
}

void TableDataSet::setFilter(const QString &expression)
{
    if (expression == filter())
        return;
    std::optional<FilterExpression> parsed;  // none: no filter, every row
    if (!isActive()) {
        m_view.setFilter(expression, std::nullopt);  // parsed when the table opens
        return;
    }
    if (!expression.isEmpty())
        parsed = parseFilter(expression);
    awaitWholeTable();
    writePendingChanges();
    if (m_currentGone) {  // the view is built anew: a record deleted elsewhere is not in it
        m_rows.drop(m_view.currentRow());
        m_currentGone = false;
    }
    m_view.setFilter(expression, std::move(parsed));
    m_currentOutsideFilter = false;
    m_view.rebuild();
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

void TableDataSet::setOrder(int field, bool descending, WorkProgress &progress)
{
    checkActive();
    if (field < 0 || field >= fieldCount())
        fail("Field index out of range");
    awaitWholeTable();
    writePendingChanges();
    if (m_currentGone)
        dropCurrent();
    const bool reversing = m_view.order().field() == field && m_view.order().isDescending() != descending;
    if (!reversing)
        m_view.prepareOrder(field, progress);
    m_view.order().set(field, descending);
    if (reversing)
        m_view.reverse();
    else
        m_view.sortAgain();
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::Centre); });
}

void TableDataSet::leaveCurrentGone()
{
    if (!m_currentGone)
        return;
    dropCurrent();
    m_observers.tell([](DataSetObserver &o) { o.currentRecordChanged(DataSetObserver::Scroll::EnsureVisible); });
}

int TableDataSet::dropCurrent()
{
    const int gone = recNo();
    const std::uint32_t row = m_view.currentRow();
    m_currentGone = false;
    m_view.remove({gone});
    m_rows.drop(row);  // after the view, whose observers read it until it left
    m_view.setCurrent(std::min(gone, recordCount() - 1));
    return gone;
}
