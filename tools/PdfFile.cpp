/*
 * Writes prepared pages one by one into a PDF file and reports the outcome of a print command. A
 * page is asked for only when the one before it has been written, so the caller need not hold them
 * all. The sheets are finished before the file is committed.
 */
#include "tools/PdfFile.h"

#include "records/files/PrivateFiles.h"
#include "records/UserFacingError.h"
#include "report/PageDrawing.h"

#include <QPdfWriter>

int writePdfFile(const QString &path, const QString &title, const std::function<std::optional<PreparedPage>()> &next)
{
    const auto failed = [&](const QString &reason) {
        return UserFacingError(QStringLiteral("Не удаётся записать «%1»: %2").arg(path, reason));
    };
    PrivateSaveFile file(path);
    if (!file.open())
        throw failed(file.errorString());
    // Declared after the file it writes into, so that it is destroyed before it.
    QPdfWriter writer(&file);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("anketa-db"));
    SheetWriter sheets(writer);
    while (std::optional<PreparedPage> page = next())
        sheets.write(*page);
    sheets.finish();
    // The page count is known only after `next` has run out, when the file is already open and has
    // to be given up.
    if (sheets.pagesWritten() == 0) {
        file.cancelWriting();
        return 0;
    }
    if (!file.commit())
        throw failed(file.errorString());
    return sheets.pagesWritten();
}

int pdfWritten(const QString &path, int pages, const QStringList &errors, QTextStream &out, QTextStream &err)
{
    out << QStringLiteral("Записан «%1»: страниц %2").arg(path, QString::number(pages)) << Qt::endl;
    if (errors.isEmpty())
        return 0;
    err << "Были обнаружены следующие ошибки:\n" << errors.join(u'\n') << Qt::endl;
    return 1;
}
