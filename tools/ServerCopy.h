#pragma once

#include "tools/FilledDatabase.h"

#include <QByteArray>
#include <QStringList>

typedef struct pg_conn PGconn;

// One COPY FROM STDIN into the student table on a server, in the transaction open there: one
// stream of rows rather than a statement each. Values are added in the order of the columns, a
// row at a time, as UTF-8; they are sent in large pieces.
class ServerCopy {
public:
    // Starts the copy into these columns (names as the table has them). Throws DatabaseError.
    ServerCopy(PGconn *server, const QStringList &columns);
    ServerCopy(const ServerCopy &) = delete;
    ServerCopy &operator=(const ServerCopy &) = delete;

    void addValue(QByteArrayView utf8);
    void addNoValue();
    void endRow();
    // Sends the rest and ends the copy; throws DatabaseError in the server's words.
    void finish();

private:
    void startValue();
    void send();

    PGconn *m_server;
    QByteArray m_buffer;
    bool m_rowStarted = false;
    bool m_sent = true;
};

// The rows that have a key (with it) or those that have none (the table gives them one), through
// one ServerCopy. Returns how many it wrote, and counts in `otherKind` those it left out.
qint64 copyIntoServer(PGconn *server, const StudentRows &rows, bool withKeys, qint64 &otherKind);
