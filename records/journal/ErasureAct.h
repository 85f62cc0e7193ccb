#pragma once

#include "records/copies/SafetyCopies.h"
#include "records/journal/Organization.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// One entry of the journal's extract an act holds, as the act prints it: no value of the record.
struct ActExtractEntry {
    qint64 entry = 0;  // the journal's number of the entry
    QDateTime time;    // UTC
    QString author;
    QString action;    // "добавление", "заполнение", "уничтожение", …
    QString what;      // the fields a change named, or what a fill or an erase was
    friend bool operator==(const ActExtractEntry &, const ActExtractEntry &) = default;
};

// Everything an act of destruction says, and nothing more: it is kept in the register with the
// erase's entry, so that the act can be printed again at any time.
struct ErasureAct {
    qint64 number = 0;
    QDateTime time;  // UTC
    QString account;  // the session's account that erased
    Organization organization;  // empty when the register named none
    QString reason;
    QStringList destroyers;  // "Фамилия И. О., должность", a signature each
    bool onServer = false;
    QString registerName;  // the file's full path, or the server's address without a password
    QString host;          // the machine the erase ran on
    qint64 key = 0;
    QString person;        // the student's names as the record held them; empty when it held none
    QString archived;      // why and since when the record was in the archive; empty when it was not
    QStringList fields;    // the captions of the fields that held a value
    std::vector<ActExtractEntry> extract;  // from the entry that brought the record in to the erase
    // What still holds the record, in a file's case (a server's is the same for every act):
    std::vector<HeldCopy> copies;  // when the act was made
    QString copiesProblem;  // why the safety copies could not be looked into; empty when they were
    QStringList keptOriginals;  // the import's originals kept beside the register
    friend bool operator==(const ErasureAct &, const ErasureAct &) = default;
};

// The act as the register keeps it (JSON), and read back; the reader takes only an act this
// program wrote and throws DatabaseError saying what is wrong.
QByteArray actToJson(const ErasureAct &act);
ErasureAct actFromJson(const QByteArray &json);

// What the act says remains of the record after the erase, and until when: one sentence a line.
QStringList remainsOfRecord(const ErasureAct &act);
