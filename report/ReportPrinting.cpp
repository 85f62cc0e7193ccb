/*
 * Turns prepared pages into a print job. printWithDialog sets up a QPrinter, lets the user change
 * it in the dialog, checks it and hands it to printPages, which asks pageSequence for the pages to
 * send and paints them in that order. The QPrinter carries the user's choices from step to step,
 * so the dialog has to be accepted before the sequence is worked out. A UserFacingError thrown
 * while printing ends in a message box there; a direct caller of printPages gets it itself.
 */
#include "report/ReportPrinting.h"

#include "records/files/OutputFile.h"
#include "records/UserFacingError.h"
#include "report/PageDrawing.h"
#include "report/ReportComponent.h"
#include "report/ReportMessages.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScopeGuard>

#include <cups/cups.h>

namespace ReportPrinting {
namespace {

// Whether the printer can be used: Qt's own check, and for a print queue, that the print system
// knows it and it is taking jobs (one told to reject them swallows a job without a word).
bool canPrintOn(const QPrinter &printer)
{
    if (!printer.isValid())
        return false;
    // Output to a file has no print queue to ask CUPS about.
    if (printer.outputFormat() != QPrinter::NativeFormat)
        return true;
    cups_dest_t *queue = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.printerName().toUtf8().constData(), nullptr);
    if (!queue)
        return false;
    const char *accepting = cupsGetOption("printer-is-accepting-jobs", queue->num_options, queue->options);
    // A queue that does not report the option counts as accepting. The text belongs to the queue,
    // so it is compared before cupsFreeDests releases it.
    const bool takesJobs = !accepting || qstrcmp(accepting, "false") != 0;
    cupsFreeDests(1, queue);
    return takesJobs;
}

}  // namespace

QList<int> pageSequence(const QPrinter &printer, int pageCount, int currentPage)
{
    QList<int> pages;
    for (int page = 0; page < pageCount; ++page) {
        switch (printer.printRange()) {
        case QPrinter::PageRange:
            // Page ranges count from 1, the indexes here from 0.
            if (printer.pageRanges().contains(page + 1))
                pages.append(page);
            break;
        case QPrinter::CurrentPage:
            if (page == currentPage)
                pages.append(page);
            break;
        case QPrinter::AllPages:
        case QPrinter::Selection:
            pages.append(page);
            break;
        }
    }
    // Reversed before the copies are made, so that collated sets stay whole: three pages in two
    // copies give 2, 1, 0, 2, 1, 0.
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(pages.begin(), pages.end());

    // A printer that makes copies itself is sent each page once.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    QList<int> sequence;
    // Two copies of pages 0 and 1 come out as 0, 1, 0, 1 when collated and as 0, 0, 1, 1
    // otherwise.
    if (printer.collateCopies()) {
        for (int copy = 0; copy < copies; ++copy)
            sequence += pages;
    } else {
        for (int page : pages)
            for (int copy = 0; copy < copies; ++copy)
                sequence.append(page);
    }
    return sequence;
}

int printPages(QPrinter &printer, const QList<PreparedPage> &pages, int currentPage, const QString &documentName)
{
    printer.setDocName(documentName);
    printer.setFullPage(true);
    // The writer lives inside the lambda, so it is destroyed before a PDF is committed.
    const auto send = [&] {
        SheetWriter sheets(printer);
        for (int page : pageSequence(printer, int(pages.size()), currentPage))
            sheets.write(pages[page]);
        sheets.finish();
        return sheets.pagesWritten();
    };
    if (printer.outputFormat() != QPrinter::PdfFormat)
        return send();
    // Qt writes a PDF by its name: in a private folder first, then the file takes its place.
    const QString target = printer.outputFileName();
    OutputFile file(target);
    printer.setOutputFileName(file.stagingPath());
    // Gives the printer its own file name back on every way out, an exception included. If send
    // throws, commit is not reached.
    const auto named = qScopeGuard([&] { printer.setOutputFileName(target); });
    const int written = send();
    file.commit();
    return written;
}

void printWithDialog(QWidget *parent, const QList<PreparedPage> &pages, int currentPage, ReportComponent &report)
{
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    if (installed.isEmpty()) {
        ReportMessages::showError(parent, QStringLiteral("В вашей системе не установлено принтеров"));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    // The stored name stands for the system's default until the user picks a printer.
    QString name = report.printerName();
    if (!installed.contains(name))
        name = QPrinterInfo::defaultPrinterName().isEmpty() ? installed.constFirst() : QPrinterInfo::defaultPrinterName();
    printer.setPrinterName(name);
    // A negative current page falls back to the first page's layout.
    if (!pages.isEmpty())
        printer.setPageLayout(pages[std::max(0, currentPage)].layout);

    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintCurrentPage);
    dialog.setMinMax(1, int(pages.size()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Printing to a file leaves the remembered printer as it was.
    if (printer.outputFormat() == QPrinter::NativeFormat)
        report.setPrinterName(printer.printerName());
    if (!canPrintOn(printer)) {
        ReportMessages::showError(parent, QStringLiteral("Printer selected is not valid"));
        return;
    }
    try {
        printPages(printer, pages, currentPage, report.reportTemplate().title);
    } catch (const UserFacingError &e) {
        ReportMessages::showError(parent, e.message());
    }
}

}  // namespace ReportPrinting
