#include "tools/JetReader.h"

#include "records/files/FileKind.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// mdbtools.h includes glib.h inside its extern "C" block, which glib's C++ parts do not survive.
#include <glib.h>
#include <mdbtools.h>

namespace JetText {
namespace {

// `digits` counts units of 10^-scale; the fraction loses its trailing zeros, as the desktop showed it.
QString scaled(bool negative, QString digits, int scale)
{
    if (scale > 0) {
        if (digits.size() <= scale)
            digits.prepend(QString(scale - digits.size() + 1, u'0'));
        QString fraction = digits.right(scale);
        digits.chop(scale);
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        if (!fraction.isEmpty())
            digits += u',' + fraction;
    }
    return negative && digits != u"0" ? u'-' + digits : digits;
}

}  // namespace

QString boolean(bool value)
{
    return value ? QStringLiteral("Да") : QStringLiteral("Нет");
}

QString number(double value, int significantDigits)
{
    return QString::number(value, 'g', significantDigits).replace(u'.', u',');
}

QString dateTime(double days)
{
    constexpr qint64 secondsPerDay = 24 * 60 * 60;
    const double whole = std::trunc(days);
    qint64 seconds = std::llround(std::abs(days - whole) * double(secondsPerDay));
    QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    if (seconds == secondsPerDay) {  // rounded up to the next midnight
        date = date.addDays(1);
        seconds = 0;
    }
    const QString text = date.toString(QStringLiteral("dd.MM.yyyy"));
    if (seconds == 0)
        return text;
    return text + u' ' + QTime::fromMSecsSinceStartOfDay(int(seconds * 1000)).toString(QStringLiteral("H:mm:ss"));
}

QString currency(qint64 tenThousandths)
{
    const bool negative = tenThousandths < 0;
    const quint64 magnitude = negative ? 0 - quint64(tenThousandths) : quint64(tenThousandths);
    return scaled(negative, QString::number(magnitude), 4);
}

QString decimal(QByteArrayView stored, int scale)
{
    Q_ASSERT(stored.size() == 17);
    const bool negative = (stored[0] & 0x80) != 0;
    unsigned __int128 magnitude = 0;
    for (int word = 0; word < 4; ++word)
        magnitude = magnitude << 32 | qFromLittleEndian<quint32>(stored.data() + 1 + 4 * word);
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return scaled(negative, digits, scale);
}

}  // namespace JetText

JetError JetError::damaged(const QString &path, const QString &what)
{
    return JetError(QStringLiteral("Файл «%1» повреждён: %2. Восстановите его (сжатие и восстановление базы данных) "
                                   "и повторите импорт.")
                        .arg(path, what));
}

namespace {

struct HandleCloser {
    void operator()(MdbHandle *mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef *table) const { mdb_free_tabledef(table); }
};
struct GlibFreer {
    void operator()(char *text) const { g_free(text); }
};
using Handle = std::unique_ptr<MdbHandle, HandleCloser>;
using Table = std::unique_ptr<MdbTableDef, TableFreer>;
using GlibText = std::unique_ptr<char, GlibFreer>;

// Checks what can be told from the file's first bytes, before the Jet library sees it.
void checkFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw JetError(QStringLiteral("Файл «%1» не найден").arg(path));
    if (!info.isFile())
        throw JetError(QStringLiteral("«%1» — %2, а не файл базы данных").arg(path, FileKind::describe(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw JetError(QStringLiteral("Не удаётся открыть файл «%1»: %2").arg(path, file.errorString()));
    const QByteArray head = file.read(0x18);
    if (head.startsWith(QByteArrayLiteral("SQLite format 3")))
        throw JetError(QStringLiteral("Файл «%1» уже является базой данных этой программы; преобразовывать его не нужно")
                           .arg(path));
    if (head.size() < 0x18 || head.mid(4, 15) != QByteArrayLiteral("Standard Jet DB"))
        throw JetError(QStringLiteral("Файл «%1» не является базой данных Jet").arg(path));
    // Jet 3 pages are 2 KB, Jet 4 pages 4 KB; a file that ends inside a page has lost its end.
    const qint64 pageSize = qFromLittleEndian<quint32>(head.constData() + 0x14) == MDB_VER_JET3 ? 2048 : 4096;
    if (info.size() % pageSize != 0)
        throw JetError::damaged(path, QStringLiteral("он обрывается посреди страницы данных"));
}

// mdb_open leaves the header page in pg_buf, already unscrambled. The database password sits at
// 0x42: 20 bytes in Jet 3; 40 bytes in Jet 4, masked once more with the integer part of the
// creation date stored at 0x72. Without a password those bytes are zero.
bool hasPassword(const MdbHandle &mdb)
{
    const unsigned char *header = mdb.pg_buf;
    const bool jet3 = mdb.f->jet_version == MDB_VER_JET3;
    unsigned char mask[4] = {0, 0, 0, 0};
    if (!jet3) {
        double created;
        std::memcpy(&created, header + 0x72, sizeof created);
        if (std::isfinite(created) && std::abs(created) < 2147483647.0)
            qToLittleEndian(qint32(created), mask);
    }
    const int size = jet3 ? 20 : 40;
    for (int i = 0; i < size; ++i) {
        if ((header[0x42 + i] ^ mask[i % 4]) != 0)
            return true;
    }
    return false;
}

MdbCatalogEntry *findTable(const MdbHandle &mdb, const QString &path, const QString &tableName)
{
    QStringList userTables;
    for (guint i = 0; i < mdb.catalog->len; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb.catalog, i));
        if (!mdb_is_user_table(entry))
            continue;
        const QString name = QString::fromUtf8(entry->object_name);
        // Jet itself does not tell names apart by case.
        if (name.compare(tableName, Qt::CaseInsensitive) == 0)
            return entry;
        userTables << QStringLiteral("«%1»").arg(name);
    }
    const QString present = userTables.isEmpty()
        ? QStringLiteral("В файле нет ни одной таблицы.")
        : QStringLiteral("Таблицы в файле: %1 (другую можно указать ключом --table).").arg(userTables.join(QStringLiteral(", ")));
    throw JetError(QStringLiteral("В файле «%1» нет таблицы «%2». %3").arg(path, tableName, present));
}

bool isBinary(const MdbColumn &column)
{
    switch (column.col_type) {
    case MDB_BOOL: case MDB_BYTE: case MDB_INT: case MDB_LONGINT: case MDB_MONEY: case MDB_FLOAT:
    case MDB_DOUBLE: case MDB_DATETIME: case MDB_TEXT: case MDB_MEMO: case MDB_REPID: case MDB_NUMERIC:
        return false;
    default:
        return true;
    }
}

template <typename T>
T fixed(const unsigned char *data)
{
    return qFromLittleEndian<T>(data);
}

// Bytes a value of the column's type takes in the row; 0 for those of varying length.
int fixedWidth(int type)
{
    switch (type) {
    case MDB_BYTE: return 1;
    case MDB_INT: return 2;
    case MDB_LONGINT: case MDB_FLOAT: return 4;
    case MDB_DOUBLE: case MDB_DATETIME: case MDB_MONEY: return 8;
    case MDB_REPID: return 16;
    case MDB_NUMERIC: return 17;
    case MDB_MEMO: return MDB_MEMO_OVERHEAD;
    default: return 0;
    }
}

// The text of one stored value that is not null; no text when the row does not hold the whole
// value. Text and memo go through the library, which knows Jet 4's compressed Unicode and a
// Jet 3 file's code page.
std::optional<QString> valueText(MdbHandle &mdb, const MdbColumn &column, const MdbField &field)
{
    if (field.siz < fixedWidth(column.col_type) || field.start < 0
        || field.start + field.siz > mdb.fmt->pg_size)
        return std::nullopt;
    const unsigned char *data = mdb.pg_buf + field.start;
    switch (column.col_type) {
    case MDB_BYTE: return QString::number(fixed<quint8>(data));
    case MDB_INT: return QString::number(fixed<qint16>(data));
    case MDB_LONGINT: return QString::number(fixed<qint32>(data));
    case MDB_FLOAT: return JetText::number(double(fixed<float>(data)), 7);
    case MDB_DOUBLE: return JetText::number(fixed<double>(data), 15);
    case MDB_DATETIME: return JetText::dateTime(fixed<double>(data));
    case MDB_MONEY: return JetText::currency(fixed<qint64>(data));
    // The library's col_prec holds the column's scale (its names for the two bytes are swapped).
    case MDB_NUMERIC: return JetText::decimal(QByteArrayView(data, 17), column.col_prec);
    case MDB_MEMO: {
        // The library converts into a buffer of bind_size bytes: make room for the whole memo
        // (its stored length is in the low 30 bits; each stored byte gives at most 3 of UTF-8),
        // then return to the usual size, which every text value allocates.
        const size_t stored = std::max<size_t>(fixed<quint32>(data) & 0x3FFFFFFF, size_t(field.siz));
        mdb_set_bind_size(&mdb, std::max<size_t>(MDB_BIND_SIZE, 3 * stored + 16));
        const GlibText text(mdb_col_to_string(&mdb, mdb.pg_buf, field.start, MDB_MEMO, field.siz));
        mdb_set_bind_size(&mdb, MDB_BIND_SIZE);
        return QString::fromUtf8(text.get());
    }
    default: {
        const GlibText text(mdb_col_to_string(&mdb, mdb.pg_buf, field.start, column.col_type, field.siz));
        return QString::fromUtf8(text.get());
    }
    }
}

}  // namespace

struct JetFile::Library {
    Handle mdb;
};

// The library opens the file by its name and, for a Jet 3 file, loads the converter of its code
// page: all it will open.
JetFile::JetFile(const QString &path) : m_path(path)
{
    checkFile(path);
    Handle mdb(mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
    if (!mdb)
        throw JetError::damaged(path, QStringLiteral("его заголовок не читается"));
    if (mdb->f->jet_version != MDB_VER_JET3 && mdb->f->jet_version != MDB_VER_JET4)
        throw JetError(QStringLiteral("Файл «%1» — база данных Jet неизвестной версии; читаются версии 3 и 4").arg(path));
    // Asked while the header is at hand, told once the file proves readable: a mangled header
    // looks like one with a password.
    m_passwordSet = hasPassword(*mdb);
    m_library.reset(new Library{std::move(mdb)});
}

JetFile::~JetFile() = default;

void JetFile::readTable(const QString &tableName, JetTableReceiver &receiver)
{
    MdbHandle *mdb = m_library->mdb.get();
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        throw JetError::damaged(m_path, QStringLiteral("список его таблиц не читается"));
    if (m_passwordSet)
        throw JetError(QStringLiteral("Файл «%1» защищён паролем. Снимите пароль с базы данных и повторите импорт.")
                           .arg(m_path));
    MdbCatalogEntry *entry = findTable(*mdb, m_path, tableName);
    const Table table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get()))
        throw JetError::damaged(m_path, QStringLiteral("описание таблицы «%1» не читается").arg(tableName));

    QStringList columns, binaryColumns;
    std::vector<int> textColumns;  // indexes into table->columns of the columns read as text
    for (guint i = 0; i < table->num_cols; ++i) {
        const auto *column = static_cast<const MdbColumn *>(g_ptr_array_index(table->columns, i));
        const QString name = QString::fromUtf8(column->name);
        if (name.isEmpty())
            throw JetError::damaged(m_path, QStringLiteral("имена столбцов таблицы «%1» не читаются").arg(tableName));
        if (isBinary(*column)) {
            binaryColumns << name;
        } else {
            columns << name;
            textColumns.push_back(int(i));
        }
    }
    const qint64 recorded = table->num_rows;
    receiver.begin(columns, binaryColumns, recorded);

    qint64 rowsRead = 0;
    std::vector<MdbField> fields(table->num_cols);
    TextTable::Row row;
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        const QString rowNumber = QString::number(rowsRead + 1);
        // The row just fetched is still on the page in pg_buf; crack it again for its null flags,
        // which the library's own text binding does not keep apart from empty text.
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb, int(table->cur_row) - 1, &start, &size) != 0
            || mdb_crack_row(table.get(), start & 0x1FFF, size, fields.data()) < 0)
            throw JetError::damaged(m_path, QStringLiteral("запись %1 таблицы «%2» не читается").arg(rowNumber, tableName));
        row.clear();
        row.reserve(qsizetype(textColumns.size()));
        for (const int i : textColumns) {
            const MdbField &field = fields[size_t(i)];
            const auto &column = *static_cast<const MdbColumn *>(g_ptr_array_index(table->columns, i));
            if (column.col_type == MDB_BOOL) {  // a yes/no value is kept in the null flag itself
                row << JetText::boolean(!field.is_null);
            } else if (field.is_null) {
                row << std::nullopt;
            } else {
                std::optional<QString> text = valueText(*mdb, column, field);
                if (!text)
                    throw JetError::damaged(m_path, QStringLiteral("значение столбца «%1» в записи %2 таблицы «%3» не читается")
                                                      .arg(QString::fromUtf8(column.name), rowNumber, tableName));
                row << std::move(text);
            }
        }
        receiver.row(row);
        ++rowsRead;
    }
    // The count can lag behind after an unclean shutdown, but fewer rows than it means lost pages.
    if (rowsRead < recorded)
        throw JetError::damaged(m_path, QStringLiteral("в таблице «%1» записано %2 записей, а прочитать удалось %3")
                                          .arg(tableName, QString::number(recorded), QString::number(rowsRead)));
}

void readJetTable(const QString &path, const QString &tableName, JetTableReceiver &receiver)
{
    JetFile(path).readTable(tableName, receiver);
}
