/*
 * Turns a table into a stream of length-prefixed frames and builds it again from those bytes. Each
 * frame function fills one PayloadWriter, which leaves room for the frame head and sets the length
 * last. On the other side feed() gathers bytes until a frame is whole, and take() decodes it
 * through a PayloadReader. m_state admits rows and an end only after the header, and nothing after
 * an end or a failure. Lengths, counts and kinds are checked as they are read, and a wrong one
 * ends in MalformedError.
 */
#include "tools/JetTableFrames.h"

#include <QStringDecoder>
#include <QtEndian>

namespace JetTableFrames {
namespace {

// The kind byte and the four-byte length; that length counts the payload alone, not these five
// bytes.
constexpr qsizetype frameHeadSize = 5;

// Gathers one frame in a single buffer, with the head's place reserved at the start. A row of "Да"
// and a missing value has a payload of 10 bytes (1 + 4 + 4 for the text, 1 for the missing value)
// and makes a frame of 15.
class PayloadWriter {
public:
    explicit PayloadWriter(Kind kind) : m_bytes(frameHeadSize, '\0') { m_bytes[0] = char(kind); }

    void u32(quint32 value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        m_bytes.append(bytes, 4);
    }
    void i64(qint64 value)
    {
        char bytes[8];
        qToLittleEndian(value, bytes);
        m_bytes.append(bytes, 8);
    }
    void text(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        u32(quint32(utf8.size()));
        m_bytes.append(utf8);
    }
    void texts(const QStringList &texts)
    {
        u32(quint32(texts.size()));
        for (const QString &item : texts)
            text(item);
    }
    void value(const std::optional<QString> &value)
    {
        m_bytes.append(char(value ? 1 : 0));
        if (value)
            text(*value);
    }
    // Callable only on an rvalue, because it moves the buffer out and leaves the writer unfit for
    // further use.
    QByteArray frame() &&
    {
        qToLittleEndian(quint32(m_bytes.size() - frameHeadSize), m_bytes.data() + 1);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
};

// Reads a payload front to back; every read past its end, and every byte left over, is malformed.
class PayloadReader {
public:
    explicit PayloadReader(QByteArrayView bytes) : m_bytes(bytes) {}

    quint8 u8() { return quint8(take(1)[0]); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4).data()); }
    qint64 i64() { return qFromLittleEndian<qint64>(take(8).data()); }
    QString text()
    {
        const QByteArrayView utf8 = take(u32());
        // Stateless, so that a character cut off at the end of the text counts as an error instead
        // of being kept for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(utf8);
        if (decoder.hasError())
            throw MalformedError("a text that is not UTF-8");
        return text;
    }
    QString name()
    {
        QString name = text();
        if (name.isEmpty())
            throw MalformedError("an empty column name");
        return name;
    }
    QStringList names(qsizetype limit)
    {
        const quint32 count = u32();
        if (count > quint32(limit))
            throw MalformedError("too many columns");
        QStringList names;
        for (quint32 i = 0; i < count; ++i)
            names << name();
        return names;
    }
    std::optional<QString> value()
    {
        switch (u8()) {
        case 0: return std::nullopt;
        case 1: return text();
        default: throw MalformedError("a value that is neither text nor none");
        }
    }
    void finish() const
    {
        if (m_position != m_bytes.size())
            throw MalformedError("bytes after the end of a frame's content");
    }

private:
    // The reads all go through here. A 32-bit length stays positive in a qint64, and it is
    // compared with the bytes left rather than added to the position, so it cannot overflow. The
    // result is a view into the payload and is valid only as long as those bytes are.
    QByteArrayView take(qint64 size)
    {
        if (size > m_bytes.size() - m_position)
            throw MalformedError("a frame's content ends early");
        const QByteArrayView part = m_bytes.sliced(m_position, qsizetype(size));
        m_position += qsizetype(size);
        return part;
    }

    QByteArrayView m_bytes;
    qsizetype m_position = 0;
};

}  // namespace

QByteArray header(const QStringList &columns, const QStringList &binaryColumns, qint64 recordedRows)
{
    PayloadWriter payload(Kind::Header);
    payload.i64(recordedRows);
    payload.texts(columns);
    payload.texts(binaryColumns);
    return std::move(payload).frame();
}

// No count of values is written: the reader takes as many as the header named text columns, so a
// row must hold exactly that many.
QByteArray row(const TextTable::Row &row)
{
    PayloadWriter payload(Kind::Row);
    for (const std::optional<QString> &value : row)
        payload.value(value);
    return std::move(payload).frame();
}

QByteArray end(qint64 rowCount)
{
    PayloadWriter payload(Kind::End);
    payload.i64(rowCount);
    return std::move(payload).frame();
}

QByteArray failure(const QString &message)
{
    PayloadWriter payload(Kind::Failure);
    payload.text(message);
    return std::move(payload).frame();
}

// A file of 4096 bytes allows 1024 rows; a negative size counts as zero and allows none.
Reader::Reader(qint64 fileSize, Progress progress)
    : m_rowLimit(std::max<qint64>(fileSize, 0) / leastRowBytes), m_progress(std::move(progress))
{
}

// Pieces may end anywhere, even inside a frame head. Taken bytes leave m_pending only after the
// loop, so a throw keeps them there: a reader that has thrown must not be fed again, or it would
// take the same frames twice.
void Reader::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (finished())
        throw MalformedError("bytes after the last frame");
    m_pending.append(bytes);
    qsizetype position = 0;
    while (m_pending.size() - position >= frameHeadSize && !finished()) {
        const quint8 kind = quint8(m_pending[position]);
        const quint32 size = qFromLittleEndian<quint32>(m_pending.constData() + position + 1);
        if (kind < quint8(Kind::Header) || kind > quint8(Kind::Failure))
            throw MalformedError("a frame of an unknown kind");
        // Judged from the head alone, before waiting for the payload, so that a false length
        // cannot make m_pending grow towards it.
        if (size > maxPayload)
            throw MalformedError("a frame larger than any the child sends");
        if (m_pending.size() - position - frameHeadSize < qsizetype(size))
            break;
        take(Kind(kind), QByteArrayView(m_pending).sliced(position + frameHeadSize, qsizetype(size)));
        position += frameHeadSize + qsizetype(size);
    }
    // The loop stops at the last frame, so bytes that came behind it in the same piece are caught
    // here, and those of a later piece at the top.
    if (finished() && position != m_pending.size())
        throw MalformedError("bytes after the last frame");
    m_pending.remove(0, position);
}

void Reader::take(Kind kind, QByteArrayView bytes)
{
    PayloadReader payload(bytes);
    switch (kind) {
    case Kind::Header: {
        if (m_state != State::BeforeHeader)
            throw MalformedError("a second header");
        m_recordedRows = payload.i64();
        if (m_recordedRows < 0)
            throw MalformedError("a negative row count");
        m_table.columns = payload.names(maxColumns);
        // Both lists share one limit: after 250 text columns, at most 5 binary ones are accepted.
        m_table.binaryColumns = payload.names(maxColumns - m_table.columns.size());
        m_state = State::Rows;
        break;
    }
    case Kind::Row: {
        if (m_state != State::Rows)
            throw MalformedError("a row before the header");
        if (m_table.rows.size() >= m_rowLimit)
            throw MalformedError("more rows than the file can hold");
        TextTable::Row row;
        row.reserve(m_table.columns.size());
        for (qsizetype i = 0; i < m_table.columns.size(); ++i)
            row << payload.value();
        m_table.rows << std::move(row);
        break;
    }
    case Kind::End:
        if (m_state != State::Rows)
            throw MalformedError("an end before the header");
        // The count shows that no row was lost or added on the way.
        if (payload.i64() != m_table.rows.size())
            throw MalformedError("an end that counts other rows than came");
        m_state = State::Finished;
        break;
    case Kind::Failure:
        m_failure = payload.text();
        if (m_failure->isEmpty())
            throw MalformedError("a failure without a message");
        m_state = State::Finished;
        break;
    }
    payload.finish();
    // Told only of a row whose payload was used up exactly. The recorded count can be too low:
    // with 10 recorded and 12 rows in, the total given is 12.
    if (kind == Kind::Row && m_progress)
        m_progress(m_table.rows.size(), std::max(m_recordedRows, qint64(m_table.rows.size())));
}

}  // namespace JetTableFrames
