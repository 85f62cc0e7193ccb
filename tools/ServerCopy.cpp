#include "tools/ServerCopy.h"

#include "records/Schema.h"
#include "records/UserFacingError.h"

#include <QStringList>

#include <libpq-fe.h>

#include <memory>
#include <optional>

namespace {

constexpr qsizetype sendSize = 256 * 1024;  // bytes gathered before a send

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

DatabaseError serverFailure(PGconn *server, const PGresult *result = nullptr)
{
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return DatabaseError(QString::fromUtf8(primary ? primary : PQerrorMessage(server)).trimmed());
}

// A value in COPY's text format: a backslash escapes the separators and itself, \N is no value.
void appendValue(QByteArray &line, const std::optional<QString> &value)
{
    if (!value) {
        line += "\\N";
        return;
    }
    const QByteArray utf8 = value->toUtf8();
    const char *from = utf8.constData();
    const char *const end = from + utf8.size();
    // Most values hold none of these: they go in whole.
    for (const char *at = from; at != end; ++at) {
        const char escaped = *at == '\\' ? '\\' : *at == '\t' ? 't' : *at == '\n' ? 'n' : *at == '\r' ? 'r' : 0;
        if (!escaped)
            continue;
        line.append(from, at - from);
        line += '\\';
        line += escaped;
        from = at + 1;
    }
    line.append(from, end - from);
}

QString copyStatement(bool withKeys)
{
    QStringList columns;
    for (std::size_t i = withKeys ? 0 : 1; i < StudentRecord::fields.size(); ++i)
        columns << Schema::quoted(StudentRecord::fieldName(int(i)));
    return QStringLiteral("COPY %1 (%2) FROM STDIN").arg(Schema::quoted(StudentRecord::tableName), columns.join(u','));
}

}  // namespace

qint64 copyIntoServer(PGconn *server, const StudentRows &rows, bool withKeys, qint64 &otherKind)
{
    const Result started(PQexec(server, copyStatement(withKeys).toUtf8().constData()), &PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_IN)
        throw serverFailure(server, started.get());
    QByteArray buffer;
    buffer.reserve(sendSize + 4096);
    bool sent = true;
    const auto send = [&] {
        sent = sent && PQputCopyData(server, buffer.constData(), int(buffer.size())) == 1;
        buffer.clear();
    };
    qint64 written = 0;
    otherKind = 0;
    rows([&](const StudentRow &row) {
        if (row.key.has_value() != withKeys) {
            ++otherKind;
            return;
        }
        if (withKeys)
            buffer += QByteArray::number(*row.key) + '\t';
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            if (i > 0)
                buffer += '\t';
            appendValue(buffer, row.values[i]);
        }
        buffer += '\n';
        ++written;
        if (buffer.size() >= sendSize)
            send();
    });
    send();
    // A failed send is told by the end of the copy, which then reports the server's reason.
    if (PQputCopyEnd(server, sent ? nullptr : "the rows could not be sent") != 1)
        throw serverFailure(server);
    std::optional<DatabaseError> failure;
    while (PGresult *next = PQgetResult(server)) {
        const Result result(next, &PQclear);
        if (!failure && PQresultStatus(next) != PGRES_COMMAND_OK)
            failure = serverFailure(server, next);
    }
    if (failure)
        throw *failure;
    return written;
}
