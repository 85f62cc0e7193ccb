/*
 * Loads the rows of a table file into a student register from the command line. The options are
 * taken out of the arguments first, leaving two file names; the table is then matched against the
 * register's listing into a plan, whose counts and refused rows are printed before anything is
 * written. The exit status is 2 for unusable arguments and 1 for a reported error.
 */
#include "tools/Commands.h"
#include "tools/StudentListing.h"

#include "exports/TableFile.h"
#include "exports/TableImport.h"

#include <QFileInfo>

namespace {

// Removes the option and its value from `arguments`, so that the caller can count what stays as
// file names. Gives Skip when the option is absent, and nothing when its value is missing or
// unknown.
std::optional<TableImport::Duplicates> duplicatesOption(QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--duplicates"));
    if (at < 0)
        return TableImport::Duplicates::Skip;
    if (at + 1 >= arguments.size())
        return std::nullopt;
    const QString choice = arguments[at + 1];
    arguments.remove(at, 2);
    // A second use is refused: `--duplicates add --duplicates fill` still holds the option after
    // the first pair is removed.
    if (arguments.contains(QStringLiteral("--duplicates")))
        return std::nullopt;
    if (choice == u"skip")
        return TableImport::Duplicates::Skip;
    if (choice == u"add")
        return TableImport::Duplicates::Add;
    if (choice == u"fill")
        return TableImport::Duplicates::Fill;
    return std::nullopt;
}

}  // namespace

int importTableCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList files = arguments;
    QString group;
    const bool dryRun = files.removeAll(QStringLiteral("--dry-run")) > 0;
    const std::optional<TableImport::Duplicates> duplicates = duplicatesOption(files);
    // The count comes after the options are taken: the register must be first, the table second.
    if (!duplicates || !takeGroupOption(files, group) || files.size() != 2 || anyEmptyFileName(files, err))
        return 2;
    try {
        const SheetTable sheet = TableFile::read(files[1]);
        StudentListing listing(files[0], QString());
        const TableImport::Plan plan(sheet, TableImport::Plan::matchedColumns(sheet), listing.table(), group);
        out << QStringLiteral("Новых студентов: %1\nВероятных повторов студентов реестра: %2\nПовторов строк таблицы: %3\n"
                              "Строк, которые не могут быть загружены: %4")
                   .arg(QString::number(plan.newCount()), QString::number(plan.registerDuplicateCount()),
                        QString::number(plan.fileDuplicateCount()), QString::number(plan.refusals().size()))
            << Qt::endl;
        for (const TableImport::Refusal &refusal : plan.refusals())
            out << QStringLiteral("  строка %1, столбец «%2»: %3").arg(QString::number(refusal.row), refusal.column, refusal.reason)
                << Qt::endl;
        if (dryRun) {
            out << QStringLiteral("Пробная загрузка: ничего не записано") << Qt::endl;
            // A dry run reports refused rows through its status; a real load returns 0 despite
            // them.
            return plan.refusals().empty() ? 0 : 1;
        }
        // The plan was built from this same listing, so both go to the write together.
        const TableImport::Written written =
            TableImport::write(listing.connection(), listing.table(), plan, *duplicates, false, QFileInfo(files[1]).fileName());
        out << QStringLiteral("Добавлено: %1, дополнено: %2, пропущено: %3")
                   .arg(QString::number(written.added), QString::number(written.filled), QString::number(written.skipped))
            << Qt::endl;
        return 0;
    } catch (const UserFacingError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}
