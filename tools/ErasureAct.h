#pragma once

#include "records/journal/Journal.h"

#include <QString>

class QIODevice;

// The act of an erase, the proof of destruction the personal-data law asks for: what was
// destroyed, when, by whom, on which register, with the journal's extract for the record (its
// entries without their values) and `copiesNote`, where the safety copies still hold it.
// Written as a PDF onto `device`.
void writeErasureAct(QIODevice *device, const ErasedRecord &erased, const QString &copiesNote);
