#include "report/PreparedReportFile.h"

#include "records/files/OutputFile.h"
#include "records/UserFacingError.h"
#include "report/ReportError.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

namespace PreparedReportFile {
namespace {

// The line ends inside the magic make a copy that had its line ends converted fail the first test
// in decode.
const QByteArray magic = QByteArrayLiteral("ANKETA-PREPARED-REPORT\r\n\x1a\n");
constexpr quint16 formatVersion = 1;
constexpr auto checksumKind = QCryptographicHash::Sha256;
constexpr int checksumSize = 32;

// Bounds far beyond any real report (the questionnaire is one A4 page); they keep a damaged count
// or sheet from asking for gigabytes: the preview draws every sheet it shows, and a thumbnail takes
// memory in proportion to the paper. The writer keeps to the same bounds, so that every file it
// writes can be opened again.
constexpr quint32 maxPages = 10000;
constexpr quint32 maxTextsPerPage = 10000;
// Laying text out takes time in proportion to its length (a single text of 60 million characters
// took 49 s and 2.2 GB to draw, a face named with as many commas 10 s and 7 GB); a page of a million
// draws in half a second. A page filled from values that keep to their fields' sizes holds a
// quarter of that at most (the history on the largest paper); only an imported value can be longer.
constexpr qsizetype maxPageCharacters = 1000000;
// Qt draws the letters of a font of up to 64 pixels from its glyph cache and fills larger ones as
// outlines every time, which on the screen (96 dpi) means above 48 points: 41,000 letters at 49
// points took 40 s to draw on the largest sheet, at 48 points 0.4 s. The program prints at 22 at most.
constexpr qint32 maxFontPoints = 48;
// Drawing letters takes time in proportion to their area: a page holds as much as a million
// characters at 10 points, each at s points counting (s/10)² of them. At 48 points that much drew
// in 0.4 s on the largest sheet, at 14 points in 1.1 s. The history on the largest sheet, every
// value as long as its field, fills a fifth of it; 100 texts of 100 letters at 1,000 points took 14 s.
constexpr qint32 areaPoints = 10;
constexpr qint64 maxGlyphArea = qint64(maxPageCharacters) * areaPoints * areaPoints;
// Qt looks up a font for every face, size and writing system a page draws in; where no installed face
// has the writing system it tries every one, some 30 ms each time, and past a few hundred fonts its
// cache drops them while the page is drawn (200 texts of four sizes in 96 writing systems took over
// 100 s, 10,000 face names 5.9 s). 10,000 texts in 32 fonts draw in 1 s; the program's printouts of
// Russian and Latin text use 6.
constexpr int maxPageFonts = 32;
constexpr qint64 maxFileBytes = qint64(256) << 20;
constexpr double maxCoordinate = 1e6;     // 1/96 inch: some 260 metres
// The paper of all pages together, in mm²: that of the most pages on A3, the largest named size
// the page settings offer (some 1,250 m²; 311 sheets of the largest size).
constexpr double maxPaperArea = maxPages * 297.0 * 420.0;

// The page size is the portrait sheet whichever way the page is turned, and the area is the same
// for both.
double paperArea(const PreparedPage &page)
{
    const QSizeF sheet = page.layout.pageSize().size(QPageSize::Millimeter);
    return sheet.width() * sheet.height();
}

// Every text of the page counts, the items' names and faces too.
qsizetype characters(const PreparedPage &page)
{
    qsizetype count = 0;
    for (const PreparedText &text : page.texts)
        count += text.name.size() + text.fontFamily.size() + text.text.size();
    return count;
}

qint64 glyphArea(const PreparedPage &page)
{
    qint64 area = 0;
    for (const PreparedText &text : page.texts)
        area += qint64(text.text.size()) * text.fontPoints * text.fontPoints;
    return area;
}

// The writing systems of a text as Qt picks fonts for them: Latin letters, digits, punctuation and
// marks share one.
QVarLengthArray<QChar::Script, 4> writingSystems(const QString &text)
{
    std::bitset<QChar::ScriptCount> seen;
    QVarLengthArray<QChar::Script, 4> systems;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        const QChar::Script system = std::max(QChar::script(c), QChar::Script_Latin);
        if (!seen.test(system)) {
            seen.set(system);
            systems.append(system);
        }
    }
    return systems;
}

// The faces, sizes and writing systems that the page's texts are drawn in, each combination once.
qsizetype fonts(const PreparedPage &page)
{
    std::set<std::tuple<QString, int, QChar::Script>> found;
    for (const PreparedText &text : page.texts)
        for (const QChar::Script system : writingSystems(text.text))
            found.emplace(text.fontFamily, text.fontPoints, system);
    return qsizetype(found.size());
}

// What makes a page more than a file may hold, said after "на странице N" or "на ней"; empty when
// nothing does. The reader and the writer refuse the same pages, so every file written opens again.
QString excess(const PreparedPage &page)
{
    for (const PreparedText &text : page.texts)
        if (text.fontPoints < 1 || text.fontPoints > maxFontPoints)
            return QStringLiteral("размер шрифта не от 1 до %1").arg(maxFontPoints);
    if (characters(page) > maxPageCharacters)
        return QStringLiteral("больше %1 знаков текста").arg(maxPageCharacters);
    if (glyphArea(page) > maxGlyphArea)
        return QStringLiteral("больше %1 знаков текста в пересчёте на размер шрифта %2").arg(QString::number(maxPageCharacters), QString::number(areaPoints));
    if (fonts(page) > maxPageFonts)
        return QStringLiteral("больше %1 сочетаний гарнитуры, размера шрифта и письменности").arg(maxPageFonts);
    return QString();
}

// Fixes how numbers are laid out, whatever the defaults of the Qt in use. Writer, Reader and seal
// all pass their streams through here; a change to any setting makes existing files unreadable.
QDataStream &configured(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_6_4);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    return stream;
}

// Callers go on to use the value they have just tested, so this must never return.
[[noreturn]] void damaged(const QString &what)
{
    throw ReportError(QStringLiteral("файл повреждён (%1)").arg(what));
}

class Writer {
public:
    explicit Writer(QByteArray *bytes) : m_stream(bytes, QIODevice::WriteOnly) { configured(m_stream); }

    void count(qsizetype n) { m_stream << quint32(n); }
    void number(double value) { m_stream << value; }
    void integer(qint32 value) { m_stream << value; }
    void flag(bool value) { m_stream << quint8(value ? 1 : 0); }
    // The length counts UTF-8 bytes, not characters: "Да" is written as 4 followed by four bytes.
    void text(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        m_stream << quint32(utf8.size());
        m_stream.writeRawData(utf8.constData(), int(utf8.size()));
    }

private:
    QDataStream m_stream;
};

// Reads what Writer wrote and refuses anything out of bounds, so no input can make it allocate
// more than the input's size or build a value the drawing code would choke on.
class Reader {
public:
    // Only a reference to the bytes is kept, for remaining(), so the array must outlive the
    // Reader.
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes), m_stream(bytes) { configured(m_stream); }

    quint32 count(quint32 max, const char *what)
    {
        quint32 n = 0;
        m_stream >> n;
        // The status is tested before the value, because a read past the end would otherwise pass
        // for an ordinary zero.
        check(what);
        if (n > max)
            damaged(QStringLiteral("%1: %2 — больше допустимого").arg(QString::fromUtf8(what)).arg(n));
        return n;
    }

    double number(double min, double max, const char *what)
    {
        double value = 0;
        m_stream >> value;
        check(what);
        // NaN compares false with both bounds and would slip through them, hence the separate
        // isfinite test.
        if (!std::isfinite(value) || value < min || value > max)
            damaged(QStringLiteral("недопустимое значение: %1").arg(QString::fromUtf8(what)));
        return value;
    }

    qint32 integer(qint32 min, qint32 max, const char *what)
    {
        qint32 value = 0;
        m_stream >> value;
        check(what);
        if (value < min || value > max)
            damaged(QStringLiteral("недопустимое значение: %1").arg(QString::fromUtf8(what)));
        return value;
    }

    bool flag(const char *what)
    {
        quint8 value = 0;
        m_stream >> value;
        check(what);
        if (value > 1)
            damaged(QStringLiteral("недопустимое значение: %1").arg(QString::fromUtf8(what)));
        return value == 1;
    }

    QString text(const char *what)
    {
        const quint32 size = count(std::numeric_limits<quint32>::max(), what);
        // Tested before the buffer is allocated: a length of four billion in a body of a hundred
        // bytes is refused here and takes no memory.
        if (size > remaining())
            damaged(QStringLiteral("данные обрываются"));
        QByteArray utf8(qsizetype(size), Qt::Uninitialized);
        if (m_stream.readRawData(utf8.data(), int(size)) != int(size))
            damaged(QStringLiteral("данные обрываются"));
        // Stateless makes a character cut off at the end count as an error, where a stateful
        // decoder would wait for the rest of it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString value = decoder.decode(utf8);
        if (decoder.hasError())
            damaged(QStringLiteral("текст не в кодировке UTF-8: %1").arg(QString::fromUtf8(what)));
        return value;
    }

    bool atEnd() const { return m_stream.atEnd(); }

private:
    qint64 remaining() const { return m_bytes.size() - m_stream.device()->pos(); }

    void check(const char *what)
    {
        if (m_stream.status() != QDataStream::Ok)
            damaged(QStringLiteral("данные обрываются на поле «%1»").arg(QString::fromUtf8(what)));
    }

    const QByteArray &m_bytes;
    QDataStream m_stream;
};

// The paper goes out as its portrait sheet with the orientation beside it: landscape A4 is 210,
// 297 and a flag of 1. A field added here needs its twin in readPage and a new formatVersion.
void writePage(Writer &out, const PreparedPage &page)
{
    const QSizeF paper = page.layout.pageSize().size(QPageSize::Millimeter);
    const QMarginsF margins = page.layout.margins(QPageLayout::Millimeter);
    out.number(paper.width());
    out.number(paper.height());
    out.flag(page.layout.orientation() == QPageLayout::Landscape);
    out.number(margins.left());
    out.number(margins.top());
    out.number(margins.right());
    out.number(margins.bottom());
    out.count(page.texts.size());
    for (const PreparedText &text : page.texts) {
        out.text(text.name);
        out.number(text.box.x());
        out.number(text.box.y());
        out.number(text.box.width());
        out.number(text.box.height());
        out.text(text.fontFamily);
        out.integer(text.fontPoints);
        out.flag(text.bottomRule);
        out.text(text.text);
    }
}

PreparedPage readPage(Reader &in)
{
    const double width = in.number(1, maxPaperMm, "ширина листа");
    const double height = in.number(1, maxPaperMm, "высота листа");
    const auto orientation = in.flag("ориентация") ? QPageLayout::Landscape : QPageLayout::Portrait;
    const double left = in.number(0, maxPaperMm, "левое поле");
    const double top = in.number(0, maxPaperMm, "верхнее поле");
    const double right = in.number(0, maxPaperMm, "правое поле");
    const double bottom = in.number(0, maxPaperMm, "нижнее поле");
    PreparedPage page;
    page.layout = paperLayout(QSizeF(width, height), orientation, QMarginsF(left, top, right, bottom));
    // Each margin has passed its own range by now, but paperLayout also returns an invalid layout
    // when two of them together fill the sheet: 110 left and 100 right on 210 mm leave nothing.
    if (!page.layout.isValid())
        damaged(QStringLiteral("поля не помещаются на листе"));
    const quint32 texts = in.count(maxTextsPerPage, "число элементов страницы");
    // The list grows as texts are read and no room is reserved from the count, so a false count
    // ends at the missing data.
    for (quint32 i = 0; i < texts; ++i) {
        PreparedText text;
        text.name = in.text("имя элемента");
        // A text may start left of or above the printable area, so positions can be negative while
        // sizes cannot.
        const double x = in.number(-maxCoordinate, maxCoordinate, "положение элемента");
        const double y = in.number(-maxCoordinate, maxCoordinate, "положение элемента");
        const double w = in.number(0, maxCoordinate, "ширина элемента");
        const double h = in.number(0, maxCoordinate, "высота элемента");
        text.box = QRectF(x, y, w, h);
        text.fontFamily = in.text("шрифт");
        text.fontPoints = in.integer(1, maxFontPoints, "размер шрифта");
        text.bottomRule = in.flag("линия снизу");
        text.text = in.text("текст");
        page.texts.append(std::move(text));
    }
    return page;
}

}  // namespace

QString nameFilter()
{
    return QStringLiteral("Подготовленный отчёт (*.%1)").arg(suffix);
}

// With a magic of 26 bytes, the version stands at 26 and 27, the checksum at 28 to 59, and the
// body starts at 60. The checksum covers the body alone.
QByteArray seal(const QByteArray &body)
{
    QByteArray bytes = magic;
    QDataStream header(&bytes, QIODevice::Append);
    configured(header) << formatVersion;
    bytes += QCryptographicHash::hash(body, checksumKind);
    bytes += body;
    return bytes;
}

QByteArray encode(const QList<PreparedPage> &pages)
{
    const auto tooLarge = [] { throw ReportError(QStringLiteral("отчёт слишком велик для файла подготовленного отчёта")); };
    if (pages.size() > qsizetype(maxPages))
        tooLarge();
    QByteArray body;
    Writer out(&body);
    out.count(pages.size());
    double paper = 0;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const PreparedPage &page = pages[p];
        paper += paperArea(page);
        if (page.texts.size() > qsizetype(maxTextsPerPage) || paper > maxPaperArea)
            tooLarge();
        if (const QString what = excess(page); !what.isEmpty())
            throw ReportError(QStringLiteral("страница %1 не помещается в файл подготовленного отчёта: на ней %2").arg(QString::number(p + 1), what));
        writePage(out, page);
        if (body.size() > maxFileBytes)
            tooLarge();
    }
    QByteArray bytes = seal(body);
    if (bytes.size() > maxFileBytes)
        tooLarge();
    return bytes;
}

QList<PreparedPage> decode(const QByteArray &bytes)
{
    if (!bytes.startsWith(magic))
        throw ReportError(QStringLiteral("файл не является подготовленным отчётом этой программы"));
    qsizetype pos = magic.size();
    if (bytes.size() < pos + 2)
        damaged(QStringLiteral("данные обрываются"));
    const quint16 version = quint16((quint8(bytes[pos]) << 8) | quint8(bytes[pos + 1]));
    pos += 2;
    if (version != formatVersion)
        throw ReportError(QStringLiteral("формат версии %1 не поддерживается этой версией программы (она читает версию %2)")
                              .arg(version)
                              .arg(formatVersion));
    if (bytes.size() < pos + checksumSize)
        damaged(QStringLiteral("данные обрываются"));
    const QByteArray checksum = bytes.mid(pos, checksumSize);
    const QByteArray body = bytes.mid(pos + checksumSize);
    if (QCryptographicHash::hash(body, checksumKind) != checksum)
        damaged(QStringLiteral("контрольная сумма не совпадает"));

    Reader in(body);
    const quint32 count = in.count(maxPages, "число страниц");
    QList<PreparedPage> pages;
    double paper = 0;
    for (quint32 i = 0; i < count; ++i) {
        pages.append(readPage(in));
        if (const QString what = excess(pages.constLast()); !what.isEmpty())
            damaged(QStringLiteral("на странице %1 %2").arg(QString::number(i + 1), what));
        paper += paperArea(pages.constLast());
        if (paper > maxPaperArea)
            damaged(QStringLiteral("общая площадь листов больше допустимой"));
    }
    if (!in.atEnd())
        damaged(QStringLiteral("лишние данные после последней страницы"));
    return pages;
}

void save(const QList<PreparedPage> &pages, const QString &path)
{
    // Written aside and put in place at the end, so that a failure leaves an earlier file intact.
    try {
        OutputFile file(path);
        const QByteArray bytes = encode(pages);
        file.device().write(bytes);
        file.commit();
    } catch (const DatabaseError &e) {
        throw ReportError(e.message());
    }
}

QList<PreparedPage> load(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Не удаётся открыть файл «%1»: %2").arg(name, file.errorString()));
    // Looked at before readAll, so that an oversized file is not brought into memory just to be
    // refused.
    if (file.size() > maxFileBytes)
        throw ReportError(QStringLiteral("Не удаётся открыть «%1»: файл слишком велик для подготовленного отчёта").arg(name));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ReportError(QStringLiteral("Не удаётся прочитать файл «%1»: %2").arg(name, file.errorString()));
    try {
        return decode(bytes);
    } catch (const ReportError &e) {
        // decode knows only the bytes, so the file's name is added to its message here.
        throw ReportError(QStringLiteral("Не удаётся открыть «%1»: %2").arg(name, e.message()));
    }
}

}  // namespace PreparedReportFile
