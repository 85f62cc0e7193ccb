#pragma once

#include "tools/FilledDatabase.h"

typedef struct pg_conn PGconn;

// Writes into the server's student table, through COPY FROM STDIN on `server`, the rows that have
// a key (with it) or those that have none (the table gives them one), in the transaction open
// there: one stream of rows rather than a statement each. Returns how many it wrote, and counts in
// `otherKind` those it left out; throws DatabaseError in the server's words.
qint64 copyIntoServer(PGconn *server, const StudentRows &rows, bool withKeys, qint64 &otherKind);
