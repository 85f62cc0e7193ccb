/*
 * Destroys a record through the journal and leaves an act of destruction behind, both as a row in
 * the register and as a drawn document. An erase first checks the request and opens the act's
 * file, then lets Journal::erase delete the data and, in its callback before the commit, fills,
 * stores and draws the act. The document's file is committed last, after the database. A stored
 * act is found again by the record's key and can be drawn to a new file without touching the
 * record's data.
 */
#include "records/journal/Erasure.h"

#include "records/copies/KeptOriginals.h"
#include "records/copies/SafetyCopies.h"
#include "records/engines/ActSchema.h"
#include "records/engines/ArchiveSchema.h"
#include "records/engines/JournalSchema.h"
#include "records/engines/Connection.h"
#include "records/engines/ServerAddress.h"
#include "records/engines/ServerSession.h"
#include "records/files/OutputFile.h"
#include "records/journal/Journal.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

#include <optional>

namespace Erasure {

namespace {

using Schema::quoted;

// The entry's own note wins. Without one an update lists its captions, and another action gives a
// count, so a delete of 12 values reads «значений полей: 12»; with neither note nor values the
// text stays empty. Journal::erase has blanked the values by now but kept the field names, which
// are what this needs.
ActExtractEntry extractEntry(const JournalEntry &entry)
{
    // A change names its fields; an insert or a delete held most of them, a fill or an erase says what it was.
    QStringList fields;
    for (const JournalValue &value : entry.values)
        fields << StudentRecord::captionOf(value.field);
    QString what = entry.note;
    if (what.isEmpty() && entry.action == JournalAction::Update)
        what = fields.join(QStringLiteral(", "));
    else if (what.isEmpty() && !fields.isEmpty())
        what = QStringLiteral("значений полей: %1").arg(QString::number(fields.size()));
    return {entry.number, entry.time, authorText(entry.author), actionText(entry), what};
}

// What the erase destroyed, as the act names it.
void takeErased(ErasureAct &act, const ErasedRecord &erased)
{
    act.time = erased.time;
    act.account = erased.author;
    QStringList person;
    // Missing and blank parts are skipped before the join, so a student without a patronymic gets
    // two words and one space, not a trailing one.
    for (const std::optional<QString> &part : {erased.surname, erased.name, erased.patronymic})
        if (part && !part->trimmed().isEmpty())
            person << part->trimmed();
    act.person = person.join(u' ');
    act.archived = erased.archived;
    for (const QString &field : erased.fields)
        act.fields << StudentRecord::captionOf(field);
    for (const JournalEntry &entry : erased.extract)
        act.extract.push_back(extractEntry(entry));
}

// A file's copies that hold the record, looked into while the erase holds the file's write lock,
// so that no copy taken before it is missed.
void takeCopies(ErasureAct &act, const Connection &connection)
{
    const QString path = connection.filePath();
    // The two searches have a try each, so that a failure of the first still lets the second run.
    // A DatabaseError becomes a sentence in the act instead of stopping the erase.
    try {
        act.copies = SafetyCopies(path).copiesHolding(act.key, QDate::currentDate());
    } catch (const DatabaseError &e) {
        act.copiesProblem = e.message();
    }
    try {
        act.keptOriginals = KeptOriginals::beside(path);
    } catch (const DatabaseError &e) {
        // The first problem is the one kept; this one is taken when the search above had none.
        act.copiesProblem = act.copiesProblem.isEmpty() ? e.message() : act.copiesProblem;
    }
}

// Keeps `act` under the register's next act number, which it takes.
void keep(ErasureAct &act, const QSqlDatabase &db, qint64 entry)
{
    // The act's text contains its number, which is known once the row exists, so the row goes in
    // with an empty text and is filled by the UPDATE below.
    QSqlQuery numbered = executedQuery(
        db, QStringLiteral("INSERT INTO %1 (\"Запись\", \"Код\", \"Акт\") VALUES (?, ?, '') RETURNING \"Номер\"").arg(quoted(ActSchema::acts)),
        {entry, act.key});
    numbered.next();
    act.number = numbered.value(0).toLongLong();
    // Lets go of the RETURNING statement before the next one changes the same table.
    numbered = QSqlQuery();
    executedQuery(db, QStringLiteral("UPDATE %1 SET \"Акт\" = ? WHERE \"Номер\" = ?").arg(quoted(ActSchema::acts)),
                  {QString::fromUtf8(actToJson(act)), act.number});
}

}  // namespace

void check(const ErasureRequest &request)
{
    // A reason of spaces counts as none.
    if (request.reason.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("Укажите причину уничтожения данных (например, «истёк срок хранения» или «отзыв "
                                           "согласия на обработку»): акт уничтожения называет её. Ничего не уничтожено"));
}

ErasureAct erase(const Connection &connection, const ErasureRequest &request, const QString &actPath, const ActDrawing &draw)
{
    check(request);
    PGconn *server = connection.serverHandle();
    if (server && !ActSchema::isKeeper(connection))
        throw DatabaseError(QStringLiteral("Уничтожать данные в базе данных «%1» может только владелец реестра (роль «%2»); "
                                           "ничего не уничтожено")
                                .arg(connection.target(), ActSchema::registerOwner(connection.database())));
    // Optional, so that opening can fail inside the try while the file itself lives on for the
    // callback and the commit.
    std::optional<OutputFile> file;
    try {
        // Opened before the deletion, so that a path that cannot be written stops the erase while
        // the record is still there.
        file.emplace(actPath);
    } catch (const DatabaseError &e) {
        throw DatabaseError(QStringLiteral("%1; ничего не уничтожено").arg(e.message()));
    }
    ErasureAct act;
    act.key = request.key;
    act.reason = request.reason.trimmed();
    for (const QString &destroyer : request.destroyers)
        if (!destroyer.trimmed().isEmpty())
            act.destroyers << destroyer.trimmed();
    act.organization = OrganizationSettings::read(connection);
    act.onServer = server != nullptr;
    act.registerName = server ? ServerAddress::ofSession(server) : connection.filePath();
    act.host = QSysInfo::machineHostName();
    const QSqlDatabase db = connection.database();
    // An exception from a step of this callback leaves it before the commit.
    Journal(connection).erase(request.key, [&](const ErasedRecord &erased) {
        takeErased(act, erased);
        if (!server)
            takeCopies(act, connection);
        // Serialises the act, so everything but the number must be in it by now; drawing comes
        // later and gets the act with its number.
        keep(act, db, erased.entry);
        // The planner's statistics, which every role that reads the table may read, drop the
        // record's values with the erase's commit rather than at the next analysis.
        if (server) {
            QSqlQuery analyze(db);  // not a statement the server prepares
            executeQuery(analyze, QStringLiteral("ANALYZE %1, %2, %3")
                                      .arg(quoted(StudentRecord::tableName), quoted(ArchiveSchema::table), quoted(JournalSchema::values)));
        }
        draw(act, file->device());
        // Checked here because after the commit a failed write could no longer hold the erase
        // back.
        file->throwIfWriteFailed();
    });
    try {
        file->commit();
    } catch (const DatabaseError &e) {
        throw DatabaseError(QStringLiteral("Запись с кодом %1 уничтожена, и акт № %2 сохранён в базе данных, но файл акта не "
                                           "записан: %3. Напечатайте акт снова: anketa-db act \"%4\" %1 \"%5\"")
                                .arg(QString::number(act.key), QString::number(act.number), e.message(), connection.target(), actPath));
    }
    return act;
}

ErasureAct keptAct(const Connection &connection, qint64 key)
{
    if (PGconn *server = connection.serverHandle())
        ServerSession::resumeIfEnded(server);
    const QSqlDatabase db = connection.database();
    // The server's to_regclass reads an SQL identifier, hence the quoted name, while sqlite_master
    // holds the bare one.
    QSqlQuery found = connection.serverHandle()
        ? executedQuery(db, QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {quoted(ActSchema::acts)})
        : executedQuery(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {ActSchema::acts});
    if (found.next() && found.value(0).toBool()) {
        // A key may have several acts when it was given out again after an erase; the highest
        // number is the latest.
        QSqlQuery act = executedQuery(
            db, QStringLiteral("SELECT \"Акт\" FROM %1 WHERE \"Код\" = ? ORDER BY \"Номер\" DESC LIMIT 1").arg(quoted(ActSchema::acts)), {key});
        if (act.next())
            return actFromJson(act.value(0).toString().toUtf8());
    }
    // Reached both when the register has no table of acts and when that table has no row for the
    // key.
    throw DatabaseError(QStringLiteral("В базе данных «%1» нет акта уничтожения записи с кодом %2")
                            .arg(connection.target(), QString::number(key)));
}

void writeAct(const ErasureAct &act, const QString &path, const ActDrawing &draw)
{
    OutputFile file(path);
    draw(act, file.device());
    file.throwIfWriteFailed();
    file.commit();
}

}  // namespace Erasure
