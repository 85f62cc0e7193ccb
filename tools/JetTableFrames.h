#pragma once

#include "tools/TextTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

// The form in which the child process that reads a Jet file hands the table to its parent.
// A frame is its kind (one byte), the length of its payload (four bytes, little-endian) and the
// payload. The child sends a header, then the rows, then an end; or, at any point, a failure.
// A text inside a payload is its length (four bytes) and its UTF-8 bytes; a value that may be
// missing is one byte first (0: no value, 1: a text follows).
namespace JetTableFrames {

enum class Kind : quint8 { Header = 1, Row = 2, End = 3, Failure = 4 };

// No frame is larger: a single memo of a damaged file could otherwise claim any amount of memory.
constexpr quint32 maxPayload = 64 * 1024 * 1024;
// Jet keeps at most 255 columns in a table.
constexpr qsizetype maxColumns = 255;
// Every row of a Jet file takes more than this many bytes of it.
constexpr qint64 leastRowBytes = 4;

// The child's frames.
QByteArray header(const QStringList &columns, const QStringList &binaryColumns, qint64 recordedRows);
QByteArray row(const TextTable::Row &row);
QByteArray end(qint64 rowCount);
QByteArray failure(const QString &message);

// Bytes that are not the frames the child sends, in the order it sends them.
class MalformedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called as rows arrive, with the rows so far and the table's row count (never below the former).
using Progress = std::function<void(qint64 rowsRead, qint64 rowsTotal)>;

// The parent's side: takes the child's bytes as they come and builds the table, checking every
// frame. feed() throws MalformedError.
class Reader {
public:
    // `fileSize`, the size of the file read, bounds the rows it can hold.
    explicit Reader(qint64 fileSize, Progress progress = {});

    void feed(QByteArrayView bytes);
    // An end or a failure has come; nothing may follow it.
    bool finished() const { return m_state == State::Finished; }
    // The child's own refusal of the file, when it sent one.
    const std::optional<QString> &failure() const { return m_failure; }
    // After an end.
    TextTable takeTable() { return std::move(m_table); }

private:
    enum class State { BeforeHeader, Rows, Finished };

    void take(Kind kind, QByteArrayView payload);

    qint64 m_rowLimit;
    Progress m_progress;
    State m_state = State::BeforeHeader;
    QByteArray m_pending;  // bytes of a frame not yet whole
    qint64 m_recordedRows = 0;
    TextTable m_table;
    std::optional<QString> m_failure;
};

}  // namespace JetTableFrames
