#pragma once

#include "records/journal/ErasureAct.h"

#include <QString>
#include <QStringList>

#include <functional>

class Connection;
class QIODevice;

// What an erase is asked for, as its act names it.
struct ErasureRequest {
    qint64 key = 0;
    QString reason;
    QStringList destroyers;  // "Фамилия И. О., должность", each to sign the act
};

// How an act becomes a document: drawn onto an open `device` (by the report layer).
using ActDrawing = std::function<void(const ErasureAct &act, QIODevice &device)>;

// A student's data destroyed with its act of destruction, the act kept in the register with the
// erase's entry, and kept acts printed again. Failures throw DatabaseError.
namespace Erasure {

// Refuses, before anything is destroyed, a request without a reason.
void check(const ErasureRequest &request);

// Destroys the record as Journal::erase does, after checking the request and that a file may be
// written at `actPath`. Inside the erase's transaction it takes everything the act says (on a
// file, the safety copies that hold the record, each looked into; on a server, the planner's
// statistics of the tables gathered again without the record), keeps the act under the
// register's next act number and draws it with `draw`; the act's file takes its name after the
// commit. When only that fails, the message says that the record is destroyed and how to print
// the kept act again. Returns the act.
ErasureAct erase(const Connection &connection, const ErasureRequest &request, const QString &actPath, const ActDrawing &draw);

// The act of the last erase of the record with key `key`, as the register keeps it.
ErasureAct keptAct(const Connection &connection, qint64 key);

// Writes `act` to the file `path`, drawn with `draw`.
void writeAct(const ErasureAct &act, const QString &path, const ActDrawing &draw);

}  // namespace Erasure
