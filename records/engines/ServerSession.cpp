#include "records/engines/ServerSession.h"

#include "records/engines/ServerWait.h"

#include <libpq-fe.h>

#include <sys/socket.h>

namespace {

// Whether the server has ended this idle session: it has closed the connection, or sent an error
// (a restart's or an administrator's farewell), which an idle session gets for nothing else.
// Peeked at, not read, so that a notice waiting there stays for libpq. Over TLS the bytes say
// nothing: what waits is read, which finds the connection's end (after the farewell, a read more).
bool endedWhileIdle(PGconn *connection)
{
    if (PQstatus(connection) != CONNECTION_OK || PQtransactionStatus(connection) != PQTRANS_IDLE)
        return false;
    char first = 0;
    const ssize_t peeked = recv(PQsocket(connection), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0)
        return false;  // nothing waiting
    if (peeked == 0 || !PQsslInUse(connection))
        return peeked == 0 || first == 'E';
    for (int read = 0; read < 2 && PQstatus(connection) == CONNECTION_OK; ++read)
        PQconsumeInput(connection);
    return PQstatus(connection) == CONNECTION_BAD;
}

}  // namespace

namespace ServerSession {

void resumeIfEnded(PGconn *connection)
{
    // A connect again that did not end (its time limit, a stop) left the session neither open nor failed.
    if (endedWhileIdle(connection) || PQstatus(connection) != CONNECTION_OK)
        ServerWait::reset(connection);
}

std::optional<QString> lostMessage(PGconn *connection, Lost lost)
{
    if (PQstatus(connection) == CONNECTION_OK)
        return std::nullopt;
    QString message;
    switch (lost) {
    case Lost::Reading:
        message = QStringLiteral("Связь с сервером базы данных прервалась; повторите — программа подключится к серверу снова.");
        break;
    case Lost::ChangeUnsent:
        message = QStringLiteral("Связь с сервером базы данных прервалась. Ничего не записано; повторите — "
                                 "программа подключится к серверу снова.");
        break;
    case Lost::ChangeSent:
        message = QStringLiteral("Связь с сервером базы данных прервалась, когда изменение было уже отправлено: "
                                 "записал ли его сервер, неизвестно. Ваши изменения остаются на экране. Повторите — "
                                 "программа подключится к серверу снова; нового студента перед этим поищите в "
                                 "списке: он мог уже записаться.");
        break;
    }
    return message + u'\n' + tidiedWords(QString::fromUtf8(PQerrorMessage(connection)));
}

QString refusedMessage(PGconn *connection, const QString &serverWords)
{
    return QStringLiteral("Сервер базы данных не разрешает учётной записи «%1» это действие; ничего не изменено. "
                          "Права учётных записей назначает администратор базы данных.\n%2")
        .arg(QString::fromUtf8(PQuser(connection)), serverWords);
}

QString tidiedWords(const QString &words)
{
    return words.trimmed().replace(QLatin1String("\n\t"), QLatin1String("\n"));
}

}  // namespace ServerSession
