/*
 * Pulls pages from a callback one at a time into a PDF that reaches its final place only on
 * commit, then turns the errors met while filling into an exit code.
 */
#include "tools/PdfFile.h"

#include "records/files/OutputFile.h"
#include "records/UserFacingError.h"
#include "report/PageDrawing.h"

#include <QPdfWriter>

int writePdfFile(const QString &path, const QString &title, const std::function<std::optional<PreparedPage>()> &next)
{
    OutputFile file(path);
    QPdfWriter writer(&file.device());
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("anketa-db"));
    SheetWriter sheets(writer);
    try {
        while (std::optional<PreparedPage> page = next())
            sheets.write(*page);
        sheets.finish();
    } catch (const UserFacingError &) {
        file.throwIfWriteFailed();  // a page that could not start is a write that failed: it says why
        throw;
    }
    // Returning before commit() is what keeps an empty report from making a file.
    if (sheets.pagesWritten() == 0)
        return 0;
    file.commit();
    return sheets.pagesWritten();
}

int pdfWritten(const QString &path, int pages, const QStringList &errors, QTextStream &out, QTextStream &err)
{
    // The two-string arg() substitutes in one pass, so a path that contains "%2" is printed
    // unchanged.
    out << QStringLiteral("Записан «%1»: страниц %2").arg(path, QString::number(pages)) << Qt::endl;
    if (errors.isEmpty())
        return 0;
    err << "Были обнаружены следующие ошибки:\n" << errors.join(u'\n') << Qt::endl;
    return 1;
}
