#pragma once

#include "records/journal/Journal.h"
#include "report/PreparedReport.h"

#include <QDate>

#include <array>
#include <vector>

// One line of a record's history as the history window and its printout show it: when, who, what,
// the field, its value before and after. A change of several fields gives a line for each.
struct HistoryLine {
    std::array<QString, 6> cells;
};
inline const std::array<QString, 6> historyHeadings{QStringLiteral("Когда"),    QStringLiteral("Кто"),
                                                    QStringLiteral("Что"),      QStringLiteral("Поле"),
                                                    QStringLiteral("Было"),     QStringLiteral("Стало")};

// The lines of `history` (oldest first, as the journal gives it), newest first.
std::vector<HistoryLine> historyLines(const std::vector<JournalEntry> &history);

// The printout's paper: A4 across, so that the values before and after have room.
QPageLayout historyPageLayout();

// What heads every page of the printout: the record, and the register it was read from (a file's
// path, a server's address) with the day it was printed.
struct HistoryHeading {
    QString title;
    QString registerName;
    QDate printed;
};

// The lines as pages of a table under `heading`, its column headings on every page, in `layout`.
PreparedReport fillHistory(const HistoryHeading &heading, const std::vector<HistoryLine> &lines, const QPageLayout &layout);
