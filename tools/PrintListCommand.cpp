/*
 * Prints the list of current or archived students to a PDF, choosing the template and the table by
 * the same `students` value. The options are taken out first, so that what remains must be exactly
 * the register and the PDF.
 */
#include "tools/Commands.h"
#include "tools/PdfFile.h"
#include "tools/StudentListing.h"

#include "records/UserFacingError.h"
#include "report/GroupList.h"
#include "report/ReportTemplate.h"

#include <QDate>

int printListCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList files = arguments;
    QString group;
    const StudentListing::Students students = takeArchiveOption(files);
    // For example, "reg.mdb out.pdf --archive --group A" has shrunk to its two file names by the
    // time the size is compared.
    if (!takeGroupOption(files, group) || files.size() != 2 || anyEmptyFileName(files, err))
        return 2;
    const QString &target = files[0];
    const QString &pdfPath = files[1];
    try {
        const StudentListing listing(target, group, students);
        const ListTemplate &list =
            students == StudentListing::Students::Archived ? ListTemplate::archiveList() : ListTemplate::groupList();
        // Each page goes to the file as it is made: memory stays flat with the register.
        GroupListPages report(list, listing.table(), listHeading(listing.connection(), QDate::currentDate()));
        const int pages = writePdfFile(pdfPath, list.title, [&] { return report.next(); });
        if (pages == 0) {
            err << listing.nobodyToList() << QStringLiteral("; PDF не записан") << Qt::endl;
            return 1;
        }
        // The errors are read only now, after writePdfFile has drawn the last page from the
        // report.
        return pdfWritten(pdfPath, pages, report.errors(), out, err);
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}
