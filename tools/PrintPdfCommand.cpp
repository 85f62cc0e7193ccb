#include "tools/Commands.h"
#include "tools/PdfFile.h"

#include "records/Connection.h"
#include "records/QueryDataSet.h"
#include "records/UserFacingError.h"
#include "records/StudentRecord.h"
#include "report/ReportDataSource.h"
#include "report/ReportFiller.h"
#include "report/ReportTemplate.h"

#include <optional>

int printPdfCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() < 2 || arguments.size() > 3)
        return 2;
    const QString &databasePath = arguments[0];
    const QString &pdfPath = arguments[1];
    if (anyEmptyFileName({databasePath, pdfPath}, err))
        return 2;
    std::optional<qint64> key;
    if (arguments.size() == 3) {
        bool ok = false;
        key = arguments[2].toLongLong(&ok);
        if (!ok) {
            err << QStringLiteral("Код записи должен быть целым числом, а не «%1»").arg(arguments[2]) << Qt::endl;
            return 2;
        }
    }

    try {
        Connection connection(QStringLiteral("print-pdf"));
        connection.open(databasePath);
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
        out << QStringLiteral("Записан «%1»: страниц %2").arg(pdfPath, QString::number(pages)) << Qt::endl;
        if (!filler.errors().isEmpty()) {
            err << "Были обнаружены следующие ошибки:\n" << filler.errors().join(u'\n') << Qt::endl;
            return 1;
        }
        return 0;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}
