/*
 * Writes the students of a register, or of one group, to a spreadsheet file. The options are taken
 * out of the arguments first, the two names left are the register and the output, and the output's
 * ending picks the format. Only then is the listing read and written, so misuse ends with 2 before
 * the register is opened, and later failures with 1.
 */
#include "tools/Commands.h"
#include "tools/StudentListing.h"

#include "exports/ListExport.h"

int exportCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // A working copy, because the options must be gone before the names are counted.
    QStringList files = arguments;
    QString group;
    const StudentListing::Students students = takeArchiveOption(files);
    if (!takeGroupOption(files, group) || files.size() != 2 || anyEmptyFileName(files, err))
        return 2;
    const QString &target = files[0];
    const QString &output = files[1];
    const std::optional<ListExport::Format> format = ListExport::formatOfFile(output);
    if (!format) {
        err << QStringLiteral("Формат файла «%1» не известен: имя должно оканчиваться на .xlsx, .ods или .csv")
                   .arg(output)
            << Qt::endl;
        return 2;
    }
    try {
        const StudentListing listing(target, group, students);
        // A heading without students is no group's list; the whole register may be empty.
        if (!group.isEmpty() && listing.table().isEmpty()) {
            // Returns before ListExport::write, so a file already at the output path stays as it
            // was.
            err << listing.nobodyToList() << QStringLiteral("; файл не записан") << Qt::endl;
            return 1;
        }
        const int replaced = ListExport::write(listing.table(), output, *format);
        out << QStringLiteral("Записан «%1»: студентов %2").arg(output, QString::number(listing.table().recordCount()))
            << ListExport::replacementNote(replaced) << Qt::endl;
        return 0;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}
