#pragma once

#include "report/PreparedReport.h"

#include <QList>

class QPrinter;
class QWidget;
class ReportComponent;

namespace ReportPrinting {

// The pages to print, in order, as the printer's settings ask: range (all, from-to, current),
// order, and the copies the device does not make itself, collated or not.
QList<int> pageSequence(const QPrinter &printer, int pageCount, int currentPage);

// Draws the pages on `printer` at its resolution with the routine the preview uses; a new PDF
// file it writes is owner-only. Returns the sheets painted. Throws ReportError when the printer
// cannot be painted on.
int printPages(QPrinter &printer, const QList<PreparedPage> &pages, int currentPage, const QString &documentName);

// Asks with the print dialog (printer, copies, range, order, duplex, print to file) and prints.
// The printer chosen is remembered in `report` for the next print. Failures are shown in the
// report's message boxes; nothing is printed then.
void printWithDialog(QWidget *parent, const QList<PreparedPage> &pages, int currentPage, ReportComponent &report);

}  // namespace ReportPrinting
