#include "report/HistoryPrintout.h"

#include "records/StudentRecord.h"
#include "report/PageDrawing.h"

#include <algorithm>
#include <cmath>

namespace {

const QString fontFamily = QStringLiteral("Arial");
constexpr int fontPixels = 12;
constexpr qreal titleHeight = 34;
constexpr qreal footerHeight = 22;
constexpr qreal cellPadding = 4;  // a cell's height beyond its text: the insets and the rule, with room
// The columns' shares of the printable width: when, who, what, field, before, after.
constexpr std::array<qreal, 6> shares{0.13, 0.10, 0.10, 0.17, 0.25, 0.25};

// A value as the line shows it: the text itself, or nothing.
QString cellText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

}  // namespace

std::vector<HistoryLine> historyLines(const std::vector<JournalEntry> &history)
{
    std::vector<HistoryLine> lines;
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        const QString when = localTimeText(entry->time);
        const QString who = authorText(entry->author);
        const QString what = actionText(*entry);
        if (entry->values.empty())
            lines.push_back({{when, who, what, QString(), entry->note, QString()}});
        for (const JournalValue &value : entry->values)
            lines.push_back({{when, who, what, StudentRecord::captionOf(value.field), cellText(value.before), cellText(value.after)}});
    }
    return lines;
}

QPageLayout historyPageLayout()
{
    return paperLayout(QSizeF(210, 297), QPageLayout::Landscape, QMarginsF(15, 10, 10, 10));
}

PreparedReport fillHistory(const QString &title, const std::vector<HistoryLine> &lines, const QPageLayout &layout)
{
    const QSizeF area = layout.paintRect(QPageLayout::Inch).size() * PageDrawing::unitsPerInch;
    std::array<qreal, 6> widths{}, lefts{};
    for (std::size_t c = 0, left = 0; c < shares.size(); ++c) {
        widths[c] = std::floor(area.width() * shares[c]);
        lefts[c] = qreal(left);
        left += std::size_t(widths[c]);
    }
    const auto rowHeight = [&](const std::array<QString, 6> &cells) {
        qreal height = 0;
        for (std::size_t c = 0; c < cells.size(); ++c)
            height = std::max(height, PageDrawing::textHeight(cells[c], fontFamily, fontPixels, widths[c]) + cellPadding);
        return height;
    };
    const auto addRow = [&](PreparedPage &page, const std::array<QString, 6> &cells, qreal top, qreal height) {
        for (std::size_t c = 0; c < cells.size(); ++c)
            page.texts.append({QStringLiteral("Cell%1").arg(c), QRectF(lefts[c], top, widths[c], height), fontFamily,
                               fontPixels, true, cells[c]});
    };

    PreparedReport report;
    const qreal headingHeight = rowHeight(historyHeadings);
    const qreal bottom = area.height() - footerHeight;
    std::size_t next = 0;
    do {
        PreparedPage page{layout, {}};
        page.texts.append({QStringLiteral("Title"), QRectF(0, 0, area.width(), titleHeight), fontFamily, 18, false, title});
        addRow(page, historyHeadings, titleHeight, headingHeight);
        qreal top = titleHeight + headingHeight;
        // Every page takes one line at least, however tall, so that the filling always ends.
        for (bool first = true; next < lines.size(); first = false) {
            const qreal height = std::min(rowHeight(lines[next].cells), bottom - titleHeight - headingHeight);
            if (!first && top + height > bottom)
                break;
            addRow(page, lines[next].cells, top, height);
            top += height;
            ++next;
        }
        report.pages.append(std::move(page));
    } while (next < lines.size());
    const QString pages = QString::number(report.pages.size());
    for (int p = 0; p < report.pages.size(); ++p)
        report.pages[p].texts.append({QStringLiteral("PageNumber"), QRectF(area.width() - 160, bottom + 2, 160, footerHeight - 2),
                                      fontFamily, fontPixels, false,
                                      QStringLiteral("стр. %1 из %2").arg(QString::number(p + 1), pages)});
    return report;
}
