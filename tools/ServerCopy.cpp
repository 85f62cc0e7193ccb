/*
 * Streams student rows to a PostgreSQL server through COPY in its text format. The constructor
 * starts the copy, values gather in a buffer that endRow() sends once it is large enough, and
 * finish() sends the rest and collects the server's verdict. A failed send is remembered in m_sent
 * and reported only by finish(). copyIntoServer() drives this for the rows with a key or for those
 * without.
 */
#include "tools/ServerCopy.h"

#include "records/engines/Schema.h"
#include "records/UserFacingError.h"

#include <libpq-fe.h>

#include <memory>
#include <optional>

namespace {

constexpr qsizetype sendSize = 256 * 1024;  // bytes gathered before a send

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

DatabaseError serverFailure(PGconn *server, const PGresult *result = nullptr)
{
    // The result's primary message is preferred; without a result or such a field, the
    // connection's own message is used, whose trailing newline is trimmed.
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return DatabaseError(QString::fromUtf8(primary ? primary : PQerrorMessage(server)).trimmed());
}

}  // namespace

ServerCopy::ServerCopy(PGconn *server, const QStringList &columns) : m_server(server)
{
    QStringList quoted;
    for (const QString &column : columns)
        quoted << Schema::quoted(column);
    const QString sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(Schema::quoted(StudentRecord::tableName), quoted.join(u','));
    const Result started(PQexec(server, sql.toUtf8().constData()), &PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_IN)
        throw serverFailure(server, started.get());
    m_buffer.reserve(sendSize + 4096);
}

void ServerCopy::startValue()
{
    // The tab goes before each value but the first, so a row does not end in a separator that
    // would count as one more column.
    if (m_rowStarted)
        m_buffer += '\t';
    m_rowStarted = true;
}

void ServerCopy::addNoValue()
{
    startValue();
    // Written unescaped, which marks a NULL. A text consisting of these two characters gets its
    // backslash doubled in addValue(), and an empty text adds nothing, so the three stay distinct.
    m_buffer += "\\N";
}

void ServerCopy::addValue(QByteArrayView utf8)
{
    // COPY's text format: a backslash escapes the separators and itself. Most values hold none of
    // these, and go in whole.
    startValue();
    // `from` marks the start of the run not yet copied. For "a", tab, "b" the loop appends "a",
    // then a backslash and "t", and the last append adds "b".
    const char *from = utf8.data();
    const char *const end = from + utf8.size();
    for (const char *at = from; at != end; ++at) {
        const char escaped = *at == '\\' ? '\\' : *at == '\t' ? 't' : *at == '\n' ? 'n' : *at == '\r' ? 'r' : 0;
        if (!escaped)
            continue;
        m_buffer.append(from, at - from);
        m_buffer += '\\';
        m_buffer += escaped;
        from = at + 1;
    }
    m_buffer.append(from, end - from);
}

void ServerCopy::endRow()
{
    m_buffer += '\n';
    m_rowStarted = false;
    // Checked only between rows, so the buffer may exceed the limit by part of a row.
    if (m_buffer.size() >= sendSize)
        send();
}

void ServerCopy::send()
{
    // Once a send has failed, later pieces are dropped without another try.
    m_sent = m_sent && PQputCopyData(m_server, m_buffer.constData(), int(m_buffer.size())) == 1;
    m_buffer.clear();
}

void ServerCopy::finish()
{
    // A message passed to PQputCopyEnd makes the server fail the copy, so the rows that did arrive
    // are not kept.
    send();
    // A failed send is told by the end of the copy, which then reports the server's reason.
    if (PQputCopyEnd(m_server, m_sent ? nullptr : "the rows could not be sent") != 1)
        throw serverFailure(m_server);
    std::optional<DatabaseError> failure;
    // Results are read until none is left, as libpq requires before the connection takes another
    // command. The first failure is kept and thrown only after that.
    while (PGresult *next = PQgetResult(m_server)) {
        const Result result(next, &PQclear);
        if (!failure && PQresultStatus(next) != PGRES_COMMAND_OK)
            failure = serverFailure(m_server, next);
    }
    if (failure)
        throw *failure;
}

qint64 copyIntoServer(PGconn *server, const StudentRows &rows, bool withKeys, qint64 &otherKind)
{
    QStringList columns;
    // Field 0 is the key; leaving it out of the columns lets the table supply it.
    for (std::size_t i = withKeys ? 0 : 1; i < StudentRecord::fields.size(); ++i)
        columns << StudentRecord::fieldName(int(i));
    ServerCopy copy(server, columns);
    qint64 written = 0;
    otherKind = 0;
    rows([&](const StudentRow &row) {
        // With withKeys false, rows with the keys 5, none and 7 give one row written and two
        // counted in otherKind.
        if (row.key.has_value() != withKeys) {
            ++otherKind;
            return;
        }
        // The key goes first, matching its place in the column list.
        if (withKeys)
            copy.addValue(QByteArray::number(*row.key));
        for (const std::optional<QString> &value : row.values) {
            if (value)
                copy.addValue(value->toUtf8());
            else
                copy.addNoValue();
        }
        copy.endRow();
        ++written;
    });
    copy.finish();
    return written;
}
