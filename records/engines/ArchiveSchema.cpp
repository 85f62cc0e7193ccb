/*
 * Builds the archive's table and the triggers that turn each insert and delete on it into a
 * journal entry, in SQLite's dialect for a file and in PostgreSQL's for a server. create() only
 * picks the dialect and starts no transaction, so its caller has to hold one. ensure() first
 * checks that the session may make the archive, that a journal is there for the triggers to write
 * into and that something is missing, then runs create() in a transaction of its own.
 */
#include "records/engines/ArchiveSchema.h"

#include "records/engines/Connection.h"
#include "records/engines/JournalSchema.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace ArchiveSchema {

namespace {

using Schema::Engine;
using Schema::quoted;

const QString serverFunction = QStringLiteral("Архив_записать");
const QString serverTrigger = QStringLiteral("Архив_журнал");
const QString fileIntoTrigger = QStringLiteral("Архив_перевод");
const QString fileOutOfTrigger = QStringLiteral("Архив_возврат");

// The student table's columns, the key a plain one: a student keeps the key they had.
QString tableStatement(Engine engine)
{
    // Spelled exactly so, the SQLite column is the rowid itself. The bigint has no sequence or
    // default, so on a server an insert has to bring the key.
    QStringList columns = Schema::studentColumns(engine == Engine::File ? QStringLiteral("INTEGER PRIMARY KEY")
                                                                        : QStringLiteral("bigint PRIMARY KEY"));
    // NOT NULL matters to intoNote too: in SQL, joining a NULL with || makes the whole note NULL.
    columns << quoted(dateField) + QStringLiteral(" VARCHAR(10) NOT NULL") << quoted(reasonField) + QStringLiteral(" TEXT NOT NULL");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(table), columns.join(QStringLiteral(", ")));
}

// The entry's note of a move into the archive: "выпуск (30.06.2025)".
QString intoNote(const QString &row)
{
    // The row prefix stays outside the quotes: "NEW." gives NEW."ДатаАрхива".
    const QString date = row + quoted(dateField);
    // substr counts from 1: in 2025-06-30 it takes 30 from position 9, 06 from position 6 and 2025
    // from position 1.
    return QStringLiteral("%1%2 || ' (' || substr(%3, 9, 2) || '.' || substr(%3, 6, 2) || '.' || substr(%3, 1, 4) || ')'")
        .arg(row, quoted(reasonField), date);
}

void createInFile(const QSqlDatabase &db)
{
    executeStatement(db, tableStatement(Engine::File));
    // Stops inside an open VALUES list, which each trigger completes with its action, key and
    // description. SQLite has no session user, so the author is selected from a table; with no row
    // there it is NULL.
    const QString entry = QStringLiteral("INSERT INTO %1 (\"Автор\", \"Действие\", \"Код\", \"Описание\") VALUES ((SELECT \"Имя\" FROM %2), ")
                              .arg(quoted(JournalSchema::entries), quoted(JournalSchema::author));
    executeStatement(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 BEGIN %3'archive', NEW.%4, %5); END")
                 .arg(quoted(fileIntoTrigger), quoted(table), entry, quoted(StudentRecord::keyField), intoNote(QStringLiteral("NEW."))));
    // A delete has only the OLD row, and the way out carries no note.
    executeStatement(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 BEGIN %3'unarchive', OLD.%4, NULL); END")
                 .arg(quoted(fileOutOfTrigger), quoted(table), entry, quoted(StudentRecord::keyField)));
}

// With its owner's rights and the register's schema only, as the student table's journal trigger.
void createOnServer(const QSqlDatabase &db)
{
    executeStatement(db, tableStatement(Engine::Server));
    // The schema's name is written into the function, so its unqualified journal name resolves
    // there whatever search_path the writing session has.
    QSqlQuery schema = executedQuery(db, QStringLiteral("SELECT current_schema()"));
    schema.next();
    // Under SECURITY DEFINER current_user is the function's owner, so the author is taken from
    // session_user. The NULL returned is ignored after a row's change.
    executeStatement(db, QStringLiteral(R"(CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = %2, pg_temp AS $archive$
BEGIN
  IF TG_OP = 'INSERT' THEN
    INSERT INTO %3 ("Автор", "Действие", "Код", "Описание") VALUES (session_user, 'archive', NEW.%4, %5);
  ELSE
    INSERT INTO %3 ("Автор", "Действие", "Код") VALUES (session_user, 'unarchive', OLD.%4);
  END IF;
  RETURN NULL;
END
$archive$)")
                 .arg(quoted(serverFunction), quoted(schema.value(0).toString()), quoted(JournalSchema::entries),
                      quoted(StudentRecord::keyField), intoNote(QStringLiteral("NEW."))));
    // PostgreSQL lets PUBLIC execute a new function; firing the trigger does not need that right.
    executeStatement(db, QStringLiteral("REVOKE ALL ON FUNCTION %1() FROM PUBLIC").arg(quoted(serverFunction)));
    // CREATE TRIGGER fails on a name already taken, while the statements before it accept what
    // exists.
    executeStatement(db, QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(quoted(serverTrigger), quoted(table)));
    executeStatement(db, QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION %3()")
                 .arg(quoted(serverTrigger), quoted(table), quoted(serverFunction)));
}

bool missing(const QSqlDatabase &db, Engine engine)
{
    // A file lacking one trigger counts 2, not 3, and is completed by the IF NOT EXISTS
    // statements. On a server the trigger, made last, stands for the whole.
    QSqlQuery found = engine == Engine::File
        ? executedQuery(db, QStringLiteral("SELECT count(*) = 3 FROM sqlite_master WHERE name IN (?, ?, ?)"),
                        {table, fileIntoTrigger, fileOutOfTrigger})
        : executedQuery(db, QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = ? AND tgrelid = to_regclass(?))"),
                        {serverTrigger, quoted(table)});
    return !(found.next() && found.value(0).toBool());
}

// Only the register's owner may make the table and its trigger, and only beside a journal.
bool ownerWithJournal(const QSqlDatabase &db)
{
    // to_regclass gives NULL for an unknown name, so without the student table there is no row and
    // the answer is false. Roles that inherit the owner's rights pass as well.
    QSqlQuery state = executedQuery(db, QStringLiteral("SELECT pg_has_role(current_user, c.relowner, 'USAGE') AND to_regclass(?) IS NOT NULL "
                                                       "FROM pg_class c WHERE c.oid = to_regclass(?)"),
                                    {quoted(JournalSchema::entries), quoted(StudentRecord::tableName)});
    return state.next() && state.value(0).toBool();
}

}  // namespace

void create(const QSqlDatabase &db, Engine engine)
{
    if (engine == Engine::File)
        createInFile(db);
    else
        createOnServer(db);
}

void ensure(const Connection &connection)
{
    const QSqlDatabase db = connection.database();
    const Engine engine = connection.serverHandle() ? Engine::Server : Engine::File;
    try {
        if (engine == Engine::File) {
            if (connection.isReadOnly() || !db.tables().contains(JournalSchema::entries) || !missing(db, engine))
                return;
        } else if (!ownerWithJournal(db) || !missing(db, engine)) {
            return;
        }
        // In a file, what another program made since the check is passed over by IF NOT EXISTS.
        inTransaction(db, [&] { create(db, engine); });
    } catch (const DatabaseError &e) {
        throw DatabaseError(QStringLiteral("Не удаётся добавить архив студентов в базу данных «%1»: %2")
                                .arg(connection.target(), e.message()));
    }
}

}  // namespace ArchiveSchema
