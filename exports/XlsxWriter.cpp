// Excel workbooks through libxlsxwriter, in its constant-memory mode: each row goes to a temporary
// file as it is written, so the workbook does not grow in memory with the register.
#include "exports/ListWriters.h"
#include "exports/StudentList.h"
#include "exports/XmlCharacters.h"

#include "records/WorkProgress.h"
#include "records/files/PrivateFiles.h"

#include <QFile>
#include <QRegularExpression>

#include <xlsxwriter.h>

#include <cerrno>
#include <clocale>
#include <vector>

namespace {

// The library does not check the writes to its temporary files: on a full disk it would close a
// workbook with rows missing as if all were well. A failed write leaves its error in errno, which
// is looked at after every row and after the close.
bool aWriteFailed()
{
    return errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO;
}

QString reasonOf(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        return QStringLiteral("на листе Excel помещается не больше %1 строк").arg(LXW_ROW_MAX - 1);
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return QStringLiteral("в ячейке Excel помещается не больше 32767 знаков");
    default:
        // The files the library writes failed: the system says why better than its own words do.
        return errno ? PrivateFiles::systemReason() : QString::fromUtf8(lxw_strerror(error));
    }
}

// The library formats widths and margins with printf, which follows LC_NUMERIC: on a Russian
// desktop "60,7" would make the sheet malformed. While it writes, this thread formats numbers the
// C way, whatever the process's locale.
class CNumbers {
public:
    CNumbers() : m_c(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE))), m_before(uselocale(m_c)) {}
    ~CNumbers()
    {
        uselocale(m_before);
        freelocale(m_c);
    }
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;

private:
    locale_t m_c;
    locale_t m_before;
};

// A value as a cell's text: what XML cannot carry replaced (the library escapes the other
// controls itself), line breaks as LF, since readers show a CR as "_x000D_", and a literal escape
// such as "_x0041_", which readers would decode to "A", escaped in turn by its underscore.
QByteArray cellText(QString value, bool &replaced)
{
    replaced = XmlCharacters::replaceForbidden(value, XmlCharacters::Controls::Escaped);
    if (value.contains(u'\r')) {
        value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        value.replace(u'\r', u'\n');
    }
    if (value.contains(QLatin1String("_x"))) {
        static const QRegularExpression escape(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
        value.replace(escape, QStringLiteral("_x005F_\\1"));
    }
    return value.toUtf8();
}

// A workbook that is not closed, which writes it, is freed unwritten.
class Workbook {
public:
    explicit Workbook(const QString &path)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        m_workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    }
    ~Workbook()
    {
        if (m_workbook)
            lxw_workbook_free(m_workbook);
    }
    lxw_workbook *get() const { return m_workbook; }
    lxw_error close()
    {
        errno = 0;
        return workbook_close(std::exchange(m_workbook, nullptr));
    }

private:
    lxw_workbook *m_workbook = nullptr;
};

}  // namespace

namespace ListWriters {

Written writeXlsx(const StudentList &list, const QString &path, WorkProgress &progress)
{
    const CNumbers numbers;
    errno = 0;
    Workbook workbook(path);
    lxw_worksheet *sheet = workbook.get() ? workbook_add_worksheet(workbook.get(), "Студенты") : nullptr;
    if (!sheet)
        return {reasonOf(LXW_ERROR_MEMORY_MALLOC_FAILED)};
    lxw_format *heading = workbook_add_format(workbook.get());
    format_set_bold(heading);
    // Text cells, so that a value edited in the sheet stays text too: "007" is not made 7.
    lxw_format *text = workbook_add_format(workbook.get());
    format_set_num_format(text, "@");

    const std::vector<double> widths = list.columnWidths();
    for (int column = 0; column < list.columnCount(); ++column)
        worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), widths[std::size_t(column)], nullptr);
    worksheet_freeze_panes(sheet, 1, 0);
    const int lastColumn = list.columnCount() - 1;
    if (lxw_error error = worksheet_autofilter(sheet, 0, 0, lxw_row_t(list.rowCount()), lxw_col_t(lastColumn)))
        return {reasonOf(error)};

    for (int column = 0; column < list.columnCount(); ++column) {
        if (lxw_error error =
                worksheet_write_string(sheet, 0, lxw_col_t(column), list.heading(column).toUtf8().constData(), heading))
            return {reasonOf(error)};
    }
    Written written;
    for (int row = 0; row < list.rowCount(); ++row) {
        const auto sheetRow = lxw_row_t(row + 1);
        for (int column = 0; column < list.columnCount(); ++column) {
            const std::optional<QString> value = list.value(row, column);
            if (!value)
                continue;  // no value: no cell
            // Empty text is a blank cell formatted as text; the library writes no empty string.
            if (value->isEmpty()) {
                if (lxw_error error = worksheet_write_blank(sheet, sheetRow, lxw_col_t(column), text))
                    return {reasonOf(error)};
                continue;
            }
            bool replaced = false;
            const QByteArray cell = cellText(*value, replaced);
            written.replacedValues += replaced ? 1 : 0;
            if (lxw_error error = worksheet_write_string(sheet, sheetRow, lxw_col_t(column), cell.constData(), text))
                return {reasonOf(error)};
        }
        if (aWriteFailed())
            return {PrivateFiles::systemReason()};
        progress.advance(row + 1, list.rowCount());
    }
    if (lxw_error error = workbook.close())
        return {reasonOf(error)};
    if (aWriteFailed())
        return {PrivateFiles::systemReason()};
    return written;
}

}  // namespace ListWriters
