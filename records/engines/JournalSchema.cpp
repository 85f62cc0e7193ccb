#include "records/engines/JournalSchema.h"

#include "records/engines/ActSchema.h"
#include "records/engines/ArchiveSchema.h"
#include "records/engines/Connection.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <pwd.h>
#include <unistd.h>

namespace JournalSchema {

namespace {

using Schema::Engine;
using Schema::quoted;

const QString serverTrigger = QStringLiteral("Журнал");
const QString serverFunction = QStringLiteral("Журнал_записать");
// What the session's next write is, for its entry's note ("Описание"), set for its transaction.
const QString entryNoteSetting = QStringLiteral("anketa.entry_note");
const QString serverTruncateTrigger = QStringLiteral("Журнал_очистка");
const QString serverTruncateFunction = QStringLiteral("Журнал_записать_очистку");
// The key is the student's identity, by which the journal, the deleted list and an erase know them.
const QString keyGuard = QStringLiteral("Журнал_код");
const QString keyGuardMessage = QStringLiteral("Код записи не меняется: по нему запись знают журнал изменений, список "
                                               "удалённых и уничтожение. Измените поля записи, а не её код");
const QString erasureReader = QStringLiteral("Журнал_уничтожение");
const QString feedReader = QStringLiteral("Журнал_после");
// On the server, the transaction that made each entry, by which the feed knows the entries a
// snapshot did not see yet.
const QString entryTransaction = QStringLiteral("Транзакция");

// The file's triggers, one per kind of change, by the entry's action.
struct FileTrigger {
    const char16_t *name;
    const char16_t *event;
    // In lower case, as lower(TG_OP) gives it on the server, so that entries from both engines
    // read alike.
    const char16_t *action;
};
constexpr FileTrigger fileTriggers[] = {
    {u"Журнал_добавление", u"INSERT", u"insert"},
    {u"Журнал_изменение", u"UPDATE", u"update"},
    {u"Журнал_удаление", u"DELETE", u"delete"},
};

QString literal(const QString &text)
{
    QString escaped = text;
    // A quote inside the text is doubled: it's becomes 'it''s'.
    escaped.replace(u'\'', QLatin1String("''"));
    return u'\'' + escaped + u'\'';
}

QVariant singleValue(const QSqlDatabase &db, const QString &sql, const QVariantList &parameters = {})
{
    QSqlQuery query = executedQuery(db, sql, parameters);
    // No row gives an invalid QVariant, which callers read as 0 or false.
    return query.next() ? query.value(0) : QVariant();
}

QString tables(Engine engine)
{
    if (engine == Engine::File)
        return QStringLiteral(
                   "CREATE TABLE IF NOT EXISTS %1 (\"Номер\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "\"Время\" TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), \"Автор\" TEXT, "
                   "\"Действие\" TEXT NOT NULL, \"Код\" INTEGER, \"Описание\" TEXT);\n"
                   "CREATE INDEX IF NOT EXISTS \"Журнал_Код\" ON %1 (\"Код\");\n"
                   "CREATE TABLE IF NOT EXISTS %2 (\"Запись\" INTEGER NOT NULL, \"Поле\" TEXT NOT NULL, \"До\", \"После\", "
                   "PRIMARY KEY (\"Запись\", \"Поле\")) WITHOUT ROWID;\n"
                   "CREATE TABLE IF NOT EXISTS %3 (\"Имя\" TEXT)")
            .arg(quoted(entries), quoted(values), quoted(author));
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1 (\"Номер\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
               "\"Время\" text NOT NULL DEFAULT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
               "\"Автор\" text, \"Действие\" text NOT NULL, \"Код\" bigint, \"Описание\" text);\n"
               "CREATE INDEX IF NOT EXISTS \"Журнал_Код\" ON %1 (\"Код\");\n"
               "ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %3 xid8 NOT NULL DEFAULT pg_current_xact_id();\n"
               "CREATE INDEX IF NOT EXISTS \"Журнал_Транзакция\" ON %1 (%3);\n"
               "CREATE TABLE IF NOT EXISTS %2 (\"Запись\" bigint NOT NULL, \"Поле\" text NOT NULL, \"До\" text, \"После\" text, "
               "PRIMARY KEY (\"Запись\", \"Поле\"))")
        .arg(quoted(entries), quoted(values), quoted(entryTransaction));
}

// The student table's columns as the file now has them; the triggers name each but the key.
QStringList fileColumns(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    executeQuery(query, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(StudentRecord::tableName)));
    QStringList columns;
    // Column 1 of table_info is the name. A missing table yields no rows and so an empty list,
    // which ensureInFile() takes as nothing to journal.
    while (query.next())
        columns << query.value(1).toString();
    return columns;
}

// A trigger of the file: an entry, then each value that differs before and after (none before an
// insert, none after a delete). The author is this program's, when it named itself, else none.
QString fileTrigger(const FileTrigger &trigger, const QStringList &columns)
{
    const QString event = QString::fromUtf16(trigger.event);
    // An empty prefix means that the row does not exist on that side of the change; NULL is then
    // written in place of the column.
    const QString before = event == u"INSERT" ? QString() : QStringLiteral("OLD.");
    const QString after = event == u"DELETE" ? QString() : QStringLiteral("NEW.");
    QStringList rows;
    for (const QString &column : columns) {
        if (column == StudentRecord::keyField)
            continue;
        // For an update of a column X this gives SELECT 'X', OLD."X", NEW."X"; for an insert the
        // middle value is NULL. The key is left out because the entry itself carries it.
        rows << QStringLiteral("SELECT %1 AS \"Поле\", %2 AS \"До\", %3 AS \"После\"")
                    .arg(literal(column), before.isEmpty() ? QStringLiteral("NULL") : before + quoted(column),
                         after.isEmpty() ? QStringLiteral("NULL") : after + quoted(column));
    }
    // A delete has only the old row, so the key comes from OLD there and from NEW otherwise.
    const QString key = (after.isEmpty() ? before : after) + quoted(StudentRecord::keyField);
    // With no row in the author table the subquery gives NULL, so a change by a program that did
    // not name itself has no author.
    QString body = QStringLiteral("INSERT INTO %1 (\"Автор\", \"Действие\", \"Код\") VALUES ((SELECT \"Имя\" FROM %2), %3, %4);\n")
                       .arg(quoted(entries), quoted(author), literal(QString::fromUtf16(trigger.action)), key);
    if (!rows.isEmpty())
        body += QStringLiteral("INSERT INTO %1 SELECT (SELECT max(\"Номер\") FROM %2), \"Поле\", \"До\", \"После\" "
                               "FROM (%3) WHERE \"До\" IS NOT \"После\";\n")
                    .arg(quoted(values), quoted(entries), rows.join(QStringLiteral(" UNION ALL ")));
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN\n%4END")
        .arg(quoted(QString::fromUtf16(trigger.name)), event, quoted(StudentRecord::tableName), body);
}

void createFileTriggers(const QSqlDatabase &db)
{
    const QStringList columns = fileColumns(db);
    for (const FileTrigger &trigger : fileTriggers)
        executeStatement(db, fileTrigger(trigger, columns));
}

void createFileKeyGuard(const QSqlDatabase &db)
{
    executeStatement(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 BEFORE UPDATE OF %2 ON %3 WHEN NEW.%2 IS NOT OLD.%2 "
                            "BEGIN SELECT RAISE(ABORT, %4); END")
                 .arg(quoted(keyGuard), quoted(StudentRecord::keyField), quoted(StudentRecord::tableName), literal(keyGuardMessage)));
}

void dropFileTriggers(const QSqlDatabase &db)
{
    for (const FileTrigger &trigger : fileTriggers)
        executeStatement(db, QStringLiteral("DROP TRIGGER %1").arg(quoted(QString::fromUtf16(trigger.name))));
}

// The server's trigger: its function runs with its owner's rights (a clerk has none on the journal)
// and a search path of the register's schema only, so that no one's own objects stand in.
QString serverTriggerStatements(const QString &schema)
{
    return QStringLiteral(R"(CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = %2, pg_temp AS $journal$
DECLARE
  entry bigint;
  before jsonb := '{}';
  after jsonb := '{}';
BEGIN
  IF TG_OP <> 'INSERT' THEN before := to_jsonb(OLD); END IF;
  IF TG_OP <> 'DELETE' THEN after := to_jsonb(NEW); END IF;
  INSERT INTO %3 ("Автор", "Действие", "Код", "Описание")
    VALUES (session_user, lower(TG_OP), (CASE WHEN TG_OP = 'DELETE' THEN before ELSE after END ->> '%5')::bigint,
            nullif(current_setting('%8', true), ''))
    RETURNING "Номер" INTO entry;
  INSERT INTO %4 ("Запись", "Поле", "До", "После")
    SELECT entry, field, before ->> field, after ->> field FROM jsonb_object_keys(before || after) AS field
    WHERE field <> '%5' AND (before ->> field) IS DISTINCT FROM (after ->> field);
  RETURN NULL;
END
$journal$;
REVOKE ALL ON FUNCTION %1() FROM PUBLIC;
DROP TRIGGER IF EXISTS %6 ON %7;
CREATE TRIGGER %6 AFTER INSERT OR UPDATE OR DELETE ON %7 FOR EACH ROW EXECUTE FUNCTION %1())")
               .arg(quoted(serverFunction), quoted(schema), quoted(entries), quoted(values), StudentRecord::keyField,
                    quoted(serverTrigger), quoted(StudentRecord::tableName), entryNoteSetting)
        // A TRUNCATE fires no row trigger: each record it removes is recorded as deleted, before it goes.
        + QStringLiteral(R"(;
CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = %2, pg_temp AS $journal$
DECLARE
  removed record;
  entry bigint;
  before jsonb;
BEGIN
  FOR removed IN SELECT * FROM %5 LOOP
    before := to_jsonb(removed);
    INSERT INTO %3 ("Автор", "Действие", "Код") VALUES (session_user, 'delete', (before ->> '%6')::bigint)
      RETURNING "Номер" INTO entry;
    INSERT INTO %4 ("Запись", "Поле", "До", "После")
      SELECT entry, field, before ->> field, NULL FROM jsonb_object_keys(before) AS field
      WHERE field <> '%6' AND (before ->> field) IS NOT NULL;
  END LOOP;
  RETURN NULL;
END
$journal$;
REVOKE ALL ON FUNCTION %1() FROM PUBLIC;
DROP TRIGGER IF EXISTS %7 ON %5;
CREATE TRIGGER %7 BEFORE TRUNCATE ON %5 FOR EACH STATEMENT EXECUTE FUNCTION %1())")
               .arg(quoted(serverTruncateFunction), quoted(schema), quoted(entries), quoted(values),
                    quoted(StudentRecord::tableName), StudentRecord::keyField, quoted(serverTruncateTrigger))
        + QStringLiteral(R"(;
CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $guard$
BEGIN
  IF NEW.%2 IS DISTINCT FROM OLD.%2 THEN
    RAISE EXCEPTION USING MESSAGE = %4, ERRCODE = 'integrity_constraint_violation';
  END IF;
  RETURN NEW;
END
$guard$;
DROP TRIGGER IF EXISTS %1 ON %3;
CREATE TRIGGER %1 BEFORE UPDATE OF %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %1())")
               .arg(quoted(keyGuard), quoted(StudentRecord::keyField), quoted(StudentRecord::tableName), literal(keyGuardMessage));
}

// The key's last entry when it is a destruction; `key` marks the key's parameter.
QString erasureSelect(const QString &key)
{
    return QStringLiteral("SELECT j.\"Номер\", j.\"Время\", j.\"Автор\", j.\"Описание\" FROM %1 j WHERE j.\"Действие\" = 'erase' "
                          "AND j.\"Номер\" = (SELECT max(l.\"Номер\") FROM %1 l WHERE l.\"Код\" = %2)")
        .arg(quoted(entries), key);
}

// Runs with its owner's rights, as the trigger does; unlike the trigger's, any role that may
// connect may call it: when a record was destroyed and by whom is all it tells.
void createErasureReader(const QSqlDatabase &db)
{
    const QString schema = singleValue(db, QStringLiteral("SELECT current_schema()")).toString();
    executeStatement(db, QStringLiteral("CREATE OR REPLACE FUNCTION %1(bigint) RETURNS TABLE (\"Номер\" bigint, \"Время\" text, "
                            "\"Автор\" text, \"Описание\" text) LANGUAGE sql STABLE SECURITY DEFINER "
                            "SET search_path = %2, pg_temp AS $erasure$%3$erasure$")
                 .arg(quoted(erasureReader), quoted(schema), erasureSelect(QStringLiteral("$1"))));
}

// The change feed's reader, with its owner's rights as well: the keys of the records whose entries
// a snapshot (its one parameter) did not see and this transaction's does. It tells which records
// changed, never how, which a clerk who may read the table learns from it anyway.
void createFeedReader(const QSqlDatabase &db)
{
    const QString schema = singleValue(db, QStringLiteral("SELECT current_schema()")).toString();
    executeStatement(db, QStringLiteral("CREATE OR REPLACE FUNCTION %1(text) RETURNS TABLE (\"Код\" bigint) LANGUAGE sql STABLE "
                            "SECURITY DEFINER SET search_path = %2, pg_temp AS $feed$"
                            "SELECT j.\"Код\" FROM %3 j WHERE j.%4 >= pg_snapshot_xmin($1::pg_snapshot) "
                            "AND NOT pg_visible_in_snapshot(j.%4, $1::pg_snapshot) ORDER BY j.\"Номер\"$feed$")
                 .arg(quoted(feedReader), quoted(schema), quoted(entries), quoted(entryTransaction)));
}

void createOnServer(const QSqlDatabase &db)
{
    const QString schema = singleValue(db, QStringLiteral("SELECT current_schema()")).toString();
    executeStatement(db, tables(Engine::Server));
    executeStatement(db, serverTriggerStatements(schema));
    createErasureReader(db);
    createFeedReader(db);
}

// What the file's journal lacks of its triggers and tables: another program may have dropped a
// table the triggers still name, which would fail every write, or the triggers, which stops the
// journal without a word.
struct MissingParts {
    QStringList triggers;  // of the journal's own, which record the changes
    QStringList tables;
    bool keyGuard = false;
    // Whether it had a journal at all: a register of an earlier version has none.
    bool hadJournal() const { return !tables.contains(entries) || !tables.contains(values); }
    bool any() const { return !triggers.isEmpty() || !tables.isEmpty() || keyGuard; }
};

MissingParts missingInFile(const QSqlDatabase &db)
{
    QSqlQuery query = executedQuery(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'trigger')"));
    QStringList present;
    while (query.next())
        present << query.value(0).toString();
    MissingParts missing;
    for (const FileTrigger &trigger : fileTriggers)
        if (!present.contains(QString::fromUtf16(trigger.name)))
            missing.triggers << QString::fromUtf16(trigger.name);
    for (const QString &table : {entries, values, author})
        if (!present.contains(table))
            missing.tables << table;
    missing.keyGuard = !present.contains(keyGuard);
    return missing;
}

// The entry that tells a gap in the journal: what was missing when the register opened, and that
// it is made again. Nothing for a register of an earlier version, which never had a journal, nor
// for a guard that an earlier version did not make.
QString gapNote(bool hadJournal, bool recorderMissing, const QStringList &tablesMissing)
{
    if (!hadJournal || (!recorderMissing && tablesMissing.isEmpty()))
        return {};
    QStringList said;
    if (recorderMissing)
        said << QStringLiteral("журнал был отключён: изменения, сделанные за это время, в нём не записаны");
    if (!tablesMissing.isEmpty())
        said << QStringLiteral("журнал был неполным: не было таблиц %1").arg(tablesMissing.join(QStringLiteral(", ")));
    return said.join(QStringLiteral("; ")) + QStringLiteral("; журнал восстановлен при открытии базы данных");
}

void ensureInFile(const Connection &connection)
{
    const QSqlDatabase db = connection.database();
    if (connection.isReadOnly() || !fileColumns(db).contains(StudentRecord::keyField))
        return;
    const MissingParts missing = missingInFile(db);
    if (!missing.any())
        return;
    // Entries made again are numbered past the values the dropped ones left, which they must not take.
    inTransaction(db, [&] {
        create(db, Engine::File);
        executeStatement(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT %1, max(\"Запись\") FROM %2 "
                                "HAVING max(\"Запись\") IS NOT NULL AND NOT EXISTS "
                                "(SELECT 1 FROM sqlite_sequence WHERE name = %1)")
                     .arg(literal(entries), quoted(values)));
        if (const QString note = gapNote(missing.hadJournal(), !missing.triggers.isEmpty(), missing.tables); !note.isEmpty())
            recordEntry(db, Engine::File, QStringLiteral("mend"), QVariant(), note);
    });
}

void ensureOnServer(const Connection &connection)
{
    const QSqlDatabase db = connection.database();
    // Only the table's owner may add the triggers; a clerk's session leaves it to the owner's next.
    QSqlQuery state = executedQuery(
        db, QStringLiteral("SELECT pg_has_role(current_user, c.relowner, 'USAGE'), "
                           "(SELECT count(*) FROM pg_trigger t WHERE t.tgrelid = c.oid AND t.tgname IN (?, ?, ?) AND t.tgenabled <> 'D'), "
                           "EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.oid AND t.tgname = ? AND t.tgenabled <> 'D'), "
                           "to_regclass(?) IS NOT NULL "
                           "FROM pg_class c WHERE c.oid = to_regclass(?)"),
        {serverTrigger, serverTruncateTrigger, keyGuard, serverTrigger, quoted(entries), quoted(StudentRecord::tableName)});
    if (state.next() && state.value(0).toBool() && state.value(1).toInt() < 3) {
        const bool recording = state.value(2).toBool(), hadEntries = state.value(3).toBool();
        state = QSqlQuery();
        inTransaction(db, [&] {
            createOnServer(db);
            if (const QString note = gapNote(hadEntries, !recording, {}); !note.isEmpty())
                recordEntry(db, Engine::Server, QStringLiteral("mend"), QVariant(), note);
        });
    }
    state = QSqlQuery();
    // A journal made before its readers (of destructions, of the change feed) gets them from the owner as well.
    const QVariant readerMissing = singleValue(
        db, QStringLiteral("SELECT pg_has_role(current_user, c.relowner, 'USAGE') AND (to_regprocedure(?) IS NULL "
                           "OR to_regprocedure(?) IS NULL) AND to_regclass(?) IS NOT NULL FROM pg_class c WHERE c.oid = to_regclass(?)"),
        {quoted(erasureReader) + QStringLiteral("(bigint)"), quoted(feedReader) + QStringLiteral("(text)"), quoted(entries),
         quoted(StudentRecord::tableName)});
    if (readerMissing.toBool())
        inTransaction(db, [&] {
            executeStatement(db, tables(Engine::Server));
            createErasureReader(db);
            createFeedReader(db);
        });
}

}  // namespace

void create(const QSqlDatabase &db, Engine engine)
{
    ActSchema::create(db, engine);
    if (engine == Engine::Server) {
        createOnServer(db);
    } else {
        for (const QString &statement : tables(Engine::File).split(QStringLiteral(";\n")))
            executeStatement(db, statement);
        createFileTriggers(db);
        createFileKeyGuard(db);
    }
    ArchiveSchema::create(db, engine);
}

void ensure(const Connection &connection)
{
    try {
        if (connection.serverHandle())
            ensureOnServer(connection);
        else
            ensureInFile(connection);
    } catch (const DatabaseError &e) {
        throw DatabaseError(QStringLiteral("Не удаётся добавить журнал изменений в базу данных «%1»: %2")
                                .arg(connection.target(), e.message()));
    }
    ActSchema::ensure(connection);
    ArchiveSchema::ensure(connection);
}

void recordFill(const QSqlDatabase &db, Engine engine, const QString &source, const std::function<qint64()> &fill)
{
    const QString table = quoted(StudentRecord::tableName);
    if (engine == Engine::File)
        dropFileTriggers(db);
    else
        executeStatement(db, QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER %2").arg(table, quoted(serverTrigger)));
    const qint64 count = fill();
    if (engine == Engine::File)
        createFileTriggers(db);
    else
        executeStatement(db, QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER %2").arg(table, quoted(serverTrigger)));
    recordEntry(db, engine, QStringLiteral("fill"), QVariant(),
                QStringLiteral("загружено записей: %1 из %2").arg(QString::number(count), source));
}

void recordEntry(const QSqlDatabase &db, Engine engine, const QString &action, const QVariant &record, const QString &note)
{
    QVariantList parameters;
    // The file's statement has four placeholders and the server's three, so the author must come
    // first in the list and only for a file.
    if (engine == Engine::File)
        parameters << accountName();
    parameters << action << record << note;
    executedQuery(db, QStringLiteral("INSERT INTO %1 (\"Автор\", \"Действие\", \"Код\", \"Описание\") VALUES (%2, ?, ?, ?)")
                          .arg(quoted(entries), engine == Engine::File ? QStringLiteral("?") : QStringLiteral("session_user")),
                  parameters);
}

void noteNextEntry(const QSqlDatabase &db, Engine engine, const QString &note)
{
    if (engine == Engine::Server)
        executedQuery(db, QStringLiteral("SELECT set_config('%1', ?, true)").arg(entryNoteSetting), {note});
}

void noteLastEntry(const QSqlDatabase &db, Engine engine, const QString &note)
{
    if (engine == Engine::File)
        executedQuery(db, QStringLiteral("UPDATE %1 SET \"Описание\" = ? WHERE \"Номер\" = (SELECT max(\"Номер\") FROM %1)")
                              .arg(quoted(entries)),
                      {note});
}

QString fileTables()
{
    return tables(Engine::File);
}

QString erasureQuery(Engine engine)
{
    if (engine == Engine::Server)
        return QStringLiteral("SELECT * FROM %1(?)").arg(quoted(erasureReader));
    return erasureSelect(QStringLiteral("?"));
}

QString feedReadyQuery(Engine engine)
{
    if (engine == Engine::Server)
        return QStringLiteral("SELECT (to_regprocedure(%1) IS NOT NULL)::int").arg(literal(quoted(feedReader) + QStringLiteral("(text)")));
    QStringList names{literal(entries)};
    for (const FileTrigger &trigger : fileTriggers)
        names << literal(QString::fromUtf16(trigger.name));
    return QStringLiteral("SELECT count(*) = %1 FROM sqlite_master WHERE name IN (%2)").arg(QString::number(names.size()), names.join(u','));
}

QString feedPositionQuery(Engine engine)
{
    if (engine == Engine::Server)
        return QStringLiteral("SELECT pg_current_snapshot()::text");
    return QStringLiteral("SELECT coalesce(max(\"Номер\"), 0) FROM %1").arg(quoted(entries));
}

QString feedKeysQuery(Engine engine)
{
    if (engine == Engine::Server)
        return QStringLiteral("SELECT * FROM %1($1)").arg(quoted(feedReader));
    return QStringLiteral("SELECT \"Код\" FROM %1 WHERE \"Номер\" > ?1 ORDER BY \"Номер\"").arg(quoted(entries));
}

void writeAsThisAccount(const StatementRunner &run, const std::function<void()> &write)
{
    const QString clear = QStringLiteral("DELETE FROM %1").arg(quoted(author));
    run(clear, {});
    run(QStringLiteral("INSERT INTO %1 (\"Имя\") VALUES (?1)").arg(quoted(author)), {accountName()});
    write();
    run(clear, {});
}

void writeAsThisAccount(const QSqlDatabase &db, Engine engine, const std::function<void()> &write)
{
    if (engine == Engine::Server) {
        write();
        return;
    }
    writeAsThisAccount([&](const QString &sql, const QStringList &parameters) {
        executedQuery(db, sql, QVariantList(parameters.begin(), parameters.end()));
    }, write);
}

QString accountName()
{
    // The account is that of the effective user. Where the system has no entry for it, the
    // environment's USER is taken, which may be empty.
    if (const passwd *account = getpwuid(geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return qEnvironmentVariable("USER");
}

}  // namespace JournalSchema
