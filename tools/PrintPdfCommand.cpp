/*
 * Prints questionnaires to a PDF. The arguments choose between two paths: a group goes through
 * StudentListing, so its students come in the list's order, while one key or the whole register
 * goes through a forward-only query. Either way a data source feeds a ReportFiller, whose
 * nextPage() is the callback that writePdfFile calls until it gives no page. The filler's errors
 * are read after that; no pages at all ends in a message and exit code 1.
 */
#include "tools/Commands.h"
#include "tools/PdfFile.h"
#include "tools/StudentListing.h"

#include "records/engines/Connection.h"
#include "records/dataset/QueryDataSet.h"
#include "records/UserFacingError.h"
#include "records/StudentRecord.h"
#include "report/ReportDataSource.h"
#include "report/ReportFiller.h"
#include "report/ReportTemplate.h"

#include <optional>

namespace {

// The questionnaires of a group's students, in the list's order, as the main window prints them.
int printGroup(const QString &databasePath, const QString &pdfPath, const QString &group, QTextStream &out,
               QTextStream &err)
{
    try {
        const StudentListing listing(databasePath, group);
        const ReportTemplate &questionnaire = ReportTemplate::questionnaire();
        // The source is given the table that lives inside `listing`, so `listing` has to be
        // declared first and outlive it.
        TableViewSource source(questionnaire.dataSetName, listing.table());
        ReportFiller filler(questionnaire, source);
        const int pages = writePdfFile(pdfPath, questionnaire.title, [&] { return filler.nextPage(); });
        if (pages == 0) {
            err << QStringLiteral("В «%1» нет студентов группы «%2»; PDF не записан").arg(databasePath, group) << Qt::endl;
            return 1;
        }
        return pdfWritten(pdfPath, pages, filler.errors(), out, err);
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}

}  // namespace

int printPdfCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList files = arguments;
    QString group;
    // The group's two words are gone by now, so "reg.mdb out.pdf --group A" leaves two entries.
    // With a key as well it leaves three and is refused, because a key and a group exclude each
    // other.
    if (!takeGroupOption(files, group) || files.size() < 2 || files.size() > 3 || (!group.isEmpty() && files.size() == 3))
        return 2;
    const QString &databasePath = files[0];
    const QString &pdfPath = files[1];
    if (anyEmptyFileName({databasePath, pdfPath}, err))
        return 2;
    if (!group.isEmpty())
        return printGroup(databasePath, pdfPath, group, out, err);
    std::optional<qint64> key;
    // Without a third argument `key` stays empty, which selects every record below. A key that
    // cannot be read ends the command here, before the register is opened.
    if (files.size() == 3 && !(key = keyArgument(files[2], err)))
        return 2;

    try {
        Connection connection(QStringLiteral("print-pdf"));
        connection.openRegister(databasePath);
        const ReportTemplate &questionnaire = ReportTemplate::questionnaire();
        QueryDataSet records(QStringLiteral("print-pdf"));
        records.setConnection(&connection);
        records.setSql(key ? StudentRecord::selectByKey(*key) : StudentRecord::selectAllInKeyOrder());
        records.setForwardOnly(true);  // every record of a large register in one pass, nothing cached
        records.open();
        QueryDataSetSource source(questionnaire.dataSetName, &records);
        ReportFiller filler(questionnaire, source);

        const int pages = writePdfFile(pdfPath, questionnaire.title, [&] { return filler.nextPage(); });
        if (pages == 0) {
            err << (key ? QStringLiteral("В «%1» нет записи с кодом %2").arg(databasePath, QString::number(*key))
                        : QStringLiteral("В «%1» нет ни одной записи").arg(databasePath))
                << QStringLiteral("; PDF не записан") << Qt::endl;
            return 1;
        }
        return pdfWritten(pdfPath, pages, filler.errors(), out, err);
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}
