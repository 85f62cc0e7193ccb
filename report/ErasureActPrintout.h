#pragma once

#include "records/journal/ErasureAct.h"

#include <QDateTime>

class QIODevice;

// The act of destruction as a PDF on `device`: the operator, the register, the student and the
// fields destroyed, the reason, the method, when and by which account, what still holds the
// record and until when, the journal's extract without values, and a signature line for each who
// destroyed the data. An act printed again from the register says so, with `reprinted`'s time.
void writeErasureAct(QIODevice &device, const ErasureAct &act, const QDateTime &reprinted = {});
