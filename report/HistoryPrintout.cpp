#include "report/HistoryPrintout.h"

#include "records/StudentRecord.h"
#include "report/PageDrawing.h"

#include <algorithm>
#include <cmath>

namespace {

const QString fontFamily = QStringLiteral("Arial");
constexpr int fontPixels = 12;
constexpr qreal titleHeight = 28;
constexpr qreal sourceGap = 6;  // below the line that names the register and the day
constexpr qreal footerHeight = 22;
constexpr qreal cellPadding = 4;  // a cell's height beyond its text: the insets and the rule, with room
// The columns' shares of the printable width: when, who, what, field, before, after.
constexpr std::array<qreal, 6> shares{0.13, 0.10, 0.14, 0.15, 0.24, 0.24};

// A side of a change as the line shows it: the value in quotes or that there was none, so that empty
// text and no value look apart; nothing where the side does not exist (before an insert, after a delete).
QString cellText(bool exists, const std::optional<QString> &value)
{
    return exists ? valueText(value) : QString();
}

}  // namespace

std::vector<HistoryLine> historyLines(const std::vector<JournalEntry> &history)
{
    std::vector<HistoryLine> lines;
    for (std::size_t i = history.size(); i-- > 0;) {
        const JournalEntry &entry = history[i];
        const JournalEntry *previous = nullptr;  // the record's entry before, which tells a return
        for (std::size_t j = i; j-- > 0 && !previous;)
            if (history[j].key == entry.key)
                previous = &history[j];
        const QString when = localTimeText(entry.time);
        const QString who = authorText(entry.author);
        const QString what = isReturn(entry, previous) ? QStringLiteral("возврат из удалённых") : actionText(entry);
        if (entry.values.empty())
            lines.push_back({{when, who, what, QString(), entry.note, QString()}});
        for (const JournalValue &value : entry.values)
            lines.push_back({{when, who, what, StudentRecord::captionOf(value.field),
                              cellText(entry.action != JournalAction::Insert, value.before),
                              cellText(entry.action != JournalAction::Delete, value.after)}});
    }
    return lines;
}

QPageLayout historyPageLayout()
{
    return paperLayout(QSizeF(210, 297), QPageLayout::Landscape, QMarginsF(15, 10, 10, 10));
}

PreparedReport fillHistory(const HistoryHeading &heading, const std::vector<HistoryLine> &lines, const QPageLayout &layout)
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
    const QString source = QStringLiteral("Реестр: %1. Дата печати: %2")
                               .arg(heading.registerName, heading.printed.toString(QStringLiteral("dd.MM.yyyy")));
    const qreal sourceHeight = PageDrawing::textHeight(source, fontFamily, fontPixels, area.width());
    const qreal tableTop = titleHeight + sourceHeight + sourceGap;
    const qreal headingHeight = rowHeight(historyHeadings);
    const qreal bottom = area.height() - footerHeight;
    std::size_t next = 0;
    do {
        PreparedPage page{layout, {}};
        page.texts.append({QStringLiteral("Title"), QRectF(0, 0, area.width(), titleHeight), fontFamily, 18, false, heading.title});
        page.texts.append({QStringLiteral("Source"), QRectF(0, titleHeight, area.width(), sourceHeight), fontFamily, fontPixels,
                           false, source});
        addRow(page, historyHeadings, tableTop, headingHeight);
        qreal top = tableTop + headingHeight;
        // Every page takes one line at least, however tall, so that the filling always ends.
        for (bool first = true; next < lines.size(); first = false) {
            const qreal height = std::min(rowHeight(lines[next].cells), bottom - tableTop - headingHeight);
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
