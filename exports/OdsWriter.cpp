// OpenDocument spreadsheets through libzip, by the package rules: the entry "mimetype" first and
// stored uncompressed, then the manifest. The sheet's XML is made row by row as libzip reads it, so
// it is never held whole in memory; it is made once before to count its size, without which
// libzip would write the member with Zip64 extensions that not every reader of ODF knows.
#include "exports/ListWriters.h"
#include "exports/StudentList.h"
#include "exports/XmlCharacters.h"

#include "records/WorkProgress.h"
#include "records/files/PrivateFiles.h"

#include <QFile>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Like the manifest below, it must outlive the archive, since bytesSource() makes no copy. The
// type has to agree with the one the manifest gives for "/".
const QByteArray mimeType = "application/vnd.oasis.opendocument.spreadsheet";
// Names the table, its entry in the view settings and the filter range, which must all agree. It
// goes into XML unescaped and into the range address without quotes, so a new name must need
// neither.
const QString sheetName = QStringLiteral("Студенты");

const QByteArray manifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="settings.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
)";

// The heading row frozen: the view is split below the first row.
QByteArray settings()
{
    // The view entry is tied to the sheet only by its name, so %1 has to be the name start() gives
    // the table.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-settings xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0" office:version="1.2">
 <office:settings>
  <config:config-item-set config:name="ooo:view-settings">
   <config:config-item-map-indexed config:name="Views">
    <config:config-item-map-entry>
     <config:config-item config:name="ViewId" config:type="string">view1</config:config-item>
     <config:config-item-map-named config:name="Tables">
      <config:config-item-map-entry config:name="%1">
       <config:config-item config:name="VerticalSplitMode" config:type="short">2</config:config-item>
       <config:config-item config:name="VerticalSplitPosition" config:type="int">1</config:config-item>
       <config:config-item config:name="ActiveSplitRange" config:type="short">2</config:config-item>
       <config:config-item config:name="PositionTop" config:type="int">0</config:config-item>
       <config:config-item config:name="PositionBottom" config:type="int">1</config:config-item>
      </config:config-item-map-entry>
     </config:config-item-map-named>
    </config:config-item-map-entry>
   </config:config-item-map-indexed>
  </config:config-item-set>
 </office:settings>
</office:document-settings>
)")
        .arg(sheetName)
        .toUtf8();
}

// "A", …, "Z", "AA", …: a column's name in a cell address.
QString columnName(int column)
{
    // The letters are digits from 1 to 26 with no zero, hence the n - 1 at both places. Column 25
    // has n = 26 and gives "Z"; column 26 has n = 27, gives "A", leaves n = 1 and gives another
    // "A": "AA".
    QString name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

// A value as the paragraphs of a cell. Lines become paragraphs; a tab and every space that XML
// would fold away (leading, trailing or more than one) are written as their own elements. The value
// holds no character that XML cannot carry.
void appendText(QByteArray &xml, const QString &value)
{
    xml += "<text:p>";
    const qsizetype size = value.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = value[i].unicode();
        if (c == u' ') {
            qsizetype end = i;
            while (end < size && value[end] == u' ')
                ++end;
            const qsizetype run = end - i;
            const bool between = run == 1 && i > 0 && end < size && value[i - 1] != u'\n' && value[end] != u'\n'
                && value[end] != u'\r' && value[i - 1] != u'\r';
            xml += between ? QByteArray(" ") : "<text:s text:c=\"" + QByteArray::number(run) + "\"/>";
            i = end - 1;
        } else if (c == u'\t') {
            xml += "<text:tab/>";
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < size && value[i + 1] == u'\n')
                ++i;
            xml += "</text:p><text:p>";
        } else if (c == u'&') {
            xml += "&amp;";
        } else if (c == u'<') {
            xml += "&lt;";
        } else if (c == u'>') {
            xml += "&gt;";
        } else {
            const qsizetype start = i;
            while (i + 1 < size) {
                const char16_t next = value[i + 1].unicode();
                if (next == u' ' || next == u'\t' || next == u'\n' || next == u'\r' || next == u'&' || next == u'<'
                    || next == u'>')
                    break;
                ++i;
            }
            xml += QStringView(value).mid(start, i - start + 1).toUtf8();
        }
    }
    xml += "</text:p>";
}

void appendCell(QByteArray &xml, const std::optional<QString> &value, const char *style = nullptr)
{
    if (!value) {
        // The empty element holds the column's place: cells are placed by counting, so without it
        // the later values of the row would move left.
        xml += "<table:table-cell/>";
        return;
    }
    xml += "<table:table-cell";
    if (style)
        xml += QByteArray(" table:style-name=\"") + style + '"';
    xml += " office:value-type=\"string\"";
    if (value->isEmpty()) {
        xml += "/>";  // empty text: a text cell without paragraphs
        return;
    }
    xml += '>';
    appendText(xml, *value);
    xml += "</table:table-cell>";
}

// content.xml, made a few rows at a time as libzip asks for more. Made first to count its size,
// then again as it is written: progress counts both, and the replaced values the second.
class SheetContent {
public:
    SheetContent(const StudentList &list, WorkProgress &progress) : m_list(list), m_progress(progress) {}

    bool isWithdrawn() const { return m_withdrawn; }
    int replacedValues() const { return m_replacedValues; }

    static zip_int64_t callback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto *content = static_cast<SheetContent *>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            content->rewind();
            return 0;
        case ZIP_SOURCE_READ:
            return content->read(static_cast<char *>(data), length);
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, nullptr);
            zip_stat_init(stat);
            const std::optional<zip_uint64_t> size = content->size();
            if (!size)
                return -1;
            stat->size = *size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return 0;
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            return -1;
        }
    }

private:
    void rewind()
    {
        // The counted size is kept, since it holds for every pass over the same list.
        m_row = -1;
        m_done = false;
        m_pending.clear();
        m_offset = 0;
    }

    // Counted once; none when the user asked to stop meanwhile.
    std::optional<zip_uint64_t> size()
    {
        if (m_size)
            return m_size;
        rewind();
        zip_uint64_t bytes = 0;
        while (!m_done) {
            if (!produce())
                return std::nullopt;
            bytes += zip_uint64_t(m_pending.size());
            m_pending.clear();
        }
        m_size = bytes;
        return m_size;
    }

    zip_int64_t read(char *data, zip_uint64_t length)
    {
        while (m_offset == m_pending.size() && !m_done) {
            m_pending.clear();
            m_offset = 0;
            if (!produce())
                return -1;
        }
        const auto count = std::min<zip_uint64_t>(length, zip_uint64_t(m_pending.size() - m_offset));
        std::memcpy(data, m_pending.constData() + m_offset, count);
        m_offset += qsizetype(count);
        return zip_int64_t(count);
    }

    // The next few rows; false when the user asked to stop.
    bool produce()
    {
        if (m_row < 0) {
            start();
        } else if (m_row < m_list.rowCount()) {
            const bool counted = m_size.has_value();
            for (int end = std::min(m_row + 64, m_list.rowCount()); m_row < end; ++m_row) {
                m_pending += "<table:table-row>";
                for (int column = 0; column < m_list.columnCount(); ++column) {
                    std::optional<QString> value = m_list.value(m_row, column);
                    if (value && XmlCharacters::replaceForbidden(*value, XmlCharacters::Controls::Replaced) && counted)
                        ++m_replacedValues;
                    appendCell(m_pending, value);
                }
                m_pending += "</table:table-row>\n";
            }
            const qint64 rows = m_list.rowCount();
            m_withdrawn = !m_progress.proceed((counted ? rows : 0) + m_row, 2 * rows);
        } else {
            finish();
        }
        return !m_withdrawn;
    }

    void start()
    {
        m_pending += R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2">
<office:automatic-styles>
<style:style style:name="heading" style:family="table-cell"><style:text-properties fo:font-weight="bold" style:font-weight-asian="bold" style:font-weight-complex="bold"/></style:style>
)";
        // This reads every value of the list, and does so at each pass: once for counting the size
        // and again for the actual reading.
        const std::vector<double> widths = m_list.columnWidths();
        for (int column = 0; column < m_list.columnCount(); ++column) {
            // A digit "0" of the default 10-point face is about 0.2 cm wide.
            const double width = widths[std::size_t(column)] * 0.2 + 0.1;
            // Styles have to be declared before the table that refers to them as "co0", "co1" and
            // so on. A width of 13 digits becomes 13 * 0.2 + 0.1 = 2.7, written "2.70cm";
            // QByteArray::number() uses a point whatever the locale.
            m_pending += "<style:style style:name=\"co" + QByteArray::number(column)
                + "\" style:family=\"table-column\"><style:table-column-properties style:column-width=\""
                + QByteArray::number(width, 'f', 2) + "cm\"/></style:style>\n";
        }
        m_pending += "</office:automatic-styles>\n<office:body><office:spreadsheet>\n<table:table table:name=\""
            + sheetName.toUtf8() + "\">\n";
        for (int column = 0; column < m_list.columnCount(); ++column)
            m_pending += "<table:table-column table:style-name=\"co" + QByteArray::number(column) + "\"/>";
        // Rows marked as header rows are repeated at the top of each printed page.
        m_pending += "\n<table:table-header-rows><table:table-row>";
        for (int column = 0; column < m_list.columnCount(); ++column)
            appendCell(m_pending, m_list.heading(column), "heading");
        m_pending += "</table:table-row></table:table-header-rows>\n";
        // Moves produce() on to the rows; an empty list goes straight to finish().
        m_row = 0;
    }

    void finish()
    {
        // The last row is one more than the count because the heading takes row 1: 3 columns and
        // 10 students give A1 to C11.
        const QString range = QStringLiteral("%1.A1:%1.%2%3")
                                  .arg(sheetName, columnName(m_list.columnCount() - 1),
                                       QString::number(m_list.rowCount() + 1));
        m_pending += "</table:table>\n<table:database-ranges><table:database-range table:name=\"__Anonymous_Sheet_DB__0\" "
                     "table:target-range-address=\""
            + range.toUtf8() + "\" table:display-filter-buttons=\"true\"/></table:database-ranges>\n"
            + "</office:spreadsheet></office:body></office:document-content>\n";
        // Ends both the counting loop and the refilling in read().
        m_done = true;
    }

    const StudentList &m_list;
    WorkProgress &m_progress;
    bool m_withdrawn = false;
    int m_replacedValues = 0;
    int m_row = -1;  // -1 before the heading
    bool m_done = false;
    // Bytes made but not yet all handed over; m_offset tells how many of them libzip already has.
    QByteArray m_pending;
    qsizetype m_offset = 0;
    std::optional<zip_uint64_t> m_size;
};

QString reasonOf(zip_error_t *error)
{
    const int system = zip_error_code_system(error);
    return zip_error_system_type(error) == ZIP_ET_SYS && system ? PrivateFiles::systemReason(system)
                                                                : QString::fromUtf8(zip_error_strerror(error));
}

// The archive owns a source once it is added; one that could not be added is freed here.
// Compressed as zlib's default does, as the workbook's members are: libzip's own default, the
// strongest, took two thirds of the whole export's time for a few per cent less.
bool addMember(zip_t *archive, const char *name, zip_source_t *source, bool stored = false)
{
    if (!source)
        return false;
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return stored ? zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0
                  : zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) == 0;
}

// Bytes the archive does not own: they must live until it is closed.
zip_source_t *bytesSource(zip_t *archive, const QByteArray &bytes)
{
    // The last argument, 0, tells libzip not to free the buffer.
    return zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
}

}  // namespace

namespace ListWriters {

Written writeOds(const StudentList &list, const QString &path, WorkProgress &progress)
{
    int openError = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString reason = reasonOf(&error);
        zip_error_fini(&error);
        return {reason};
    }
    const QByteArray settingsXml = settings();
    SheetContent content(list, progress);
    const bool added = addMember(archive, "mimetype", bytesSource(archive, mimeType), true)
        && addMember(archive, "META-INF/manifest.xml", bytesSource(archive, manifest))
        && addMember(archive, "content.xml", zip_source_function(archive, &SheetContent::callback, &content))
        && addMember(archive, "settings.xml", bytesSource(archive, settingsXml));
    if (!added || zip_close(archive) != 0) {
        const QString reason = reasonOf(zip_get_error(archive));
        zip_discard(archive);
        if (content.isWithdrawn())
            throw ActionWithdrawn();
        return {reason};
    }
    return {QString(), content.replacedValues()};
}

}  // namespace ListWriters
