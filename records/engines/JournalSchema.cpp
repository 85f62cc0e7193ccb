#include "records/engines/JournalSchema.h"

#include "records/engines/ActSchema.h"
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

// The file's triggers, one per kind of change, by the entry's action.
struct FileTrigger {
    const char16_t *name;
    const char16_t *event;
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
    escaped.replace(u'\'', QLatin1String("''"));
    return u'\'' + escaped + u'\'';
}

QVariant singleValue(const QSqlDatabase &db, const QString &sql, const QVariantList &parameters = {})
{
    QSqlQuery query = executedQuery(db, sql, parameters);
    return query.next() ? query.value(0) : QVariant();
}

void exec(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    executeQuery(query, sql);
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
               "CREATE TABLE IF NOT EXISTS %2 (\"Запись\" bigint NOT NULL, \"Поле\" text NOT NULL, \"До\" text, \"После\" text, "
               "PRIMARY KEY (\"Запись\", \"Поле\"))")
        .arg(quoted(entries), quoted(values));
}

// The student table's columns as the file now has them; the triggers name each but the key.
QStringList fileColumns(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    executeQuery(query, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(StudentRecord::tableName)));
    QStringList columns;
    while (query.next())
        columns << query.value(1).toString();
    return columns;
}

// A trigger of the file: an entry, then each value that differs before and after (none before an
// insert, none after a delete). The author is this program's, when it named itself, else none.
QString fileTrigger(const FileTrigger &trigger, const QStringList &columns)
{
    const QString event = QString::fromUtf16(trigger.event);
    const QString before = event == u"INSERT" ? QString() : QStringLiteral("OLD.");
    const QString after = event == u"DELETE" ? QString() : QStringLiteral("NEW.");
    QStringList rows;
    for (const QString &column : columns) {
        if (column == StudentRecord::keyField)
            continue;
        rows << QStringLiteral("SELECT %1 AS \"Поле\", %2 AS \"До\", %3 AS \"После\"")
                    .arg(literal(column), before.isEmpty() ? QStringLiteral("NULL") : before + quoted(column),
                         after.isEmpty() ? QStringLiteral("NULL") : after + quoted(column));
    }
    const QString key = (after.isEmpty() ? before : after) + quoted(StudentRecord::keyField);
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
        exec(db, fileTrigger(trigger, columns));
}

void dropFileTriggers(const QSqlDatabase &db)
{
    for (const FileTrigger &trigger : fileTriggers)
        exec(db, QStringLiteral("DROP TRIGGER %1").arg(quoted(QString::fromUtf16(trigger.name))));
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
  INSERT INTO %3 ("Автор", "Действие", "Код")
    VALUES (session_user, lower(TG_OP), (CASE WHEN TG_OP = 'DELETE' THEN before ELSE after END ->> '%5')::bigint)
    RETURNING "Номер" INTO entry;
  INSERT INTO %4 ("Запись", "Поле", "До", "После")
    SELECT entry, field, before ->> field, after ->> field FROM jsonb_object_keys(before || after) AS field
    WHERE field <> '%5' AND (before ->> field) IS DISTINCT FROM (after ->> field);
  RETURN NULL;
END
$journal$;
REVOKE ALL ON FUNCTION %1() FROM PUBLIC;
CREATE TRIGGER %6 AFTER INSERT OR UPDATE OR DELETE ON %7 FOR EACH ROW EXECUTE FUNCTION %1())")
        .arg(quoted(serverFunction), quoted(schema), quoted(entries), quoted(values), StudentRecord::keyField,
             quoted(serverTrigger), quoted(StudentRecord::tableName));
}

void createOnServer(const QSqlDatabase &db)
{
    const QString schema = singleValue(db, QStringLiteral("SELECT current_schema()")).toString();
    exec(db, tables(Engine::Server));
    exec(db, serverTriggerStatements(schema));
}

// Its triggers and its tables, all of them: another program may have dropped a table the
// triggers still name, which would fail every write.
bool fileHasJournal(const QSqlDatabase &db)
{
    QStringList triggers;
    for (const FileTrigger &trigger : fileTriggers)
        triggers << literal(QString::fromUtf16(trigger.name));
    const QStringList journalTables{literal(entries), literal(values), literal(author)};
    return singleValue(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE (type = 'trigger' AND name IN (%1)) "
                                          "OR (type = 'table' AND name IN (%2))")
                               .arg(triggers.join(u','), journalTables.join(u',')))
               .toInt()
        == triggers.size() + journalTables.size();
}

void ensureInFile(const Connection &connection)
{
    const QSqlDatabase db = connection.database();
    if (connection.isReadOnly() || fileHasJournal(db) || !fileColumns(db).contains(StudentRecord::keyField))
        return;
    // What is missing: all of it, in a table made by an earlier version; the triggers alone,
    // when they went with a dropped table; a table of its own that another program dropped. Entries
    // made again are numbered past the values the dropped ones left, which they must not take.
    inTransaction(db, [&] {
        create(db, Engine::File);
        exec(db, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT %1, max(\"Запись\") FROM %2 "
                                "HAVING max(\"Запись\") IS NOT NULL AND NOT EXISTS "
                                "(SELECT 1 FROM sqlite_sequence WHERE name = %1)")
                     .arg(literal(entries), quoted(values)));
    });
}

void ensureOnServer(const Connection &connection)
{
    const QSqlDatabase db = connection.database();
    // Only the table's owner may add the trigger; a clerk's session leaves it to the owner's next.
    const QVariant missing = singleValue(
        db, QStringLiteral("SELECT pg_has_role(current_user, c.relowner, 'USAGE') AND NOT EXISTS "
                           "(SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.oid AND t.tgname = ?) "
                           "FROM pg_class c WHERE c.oid = to_regclass(?)"),
        {serverTrigger, quoted(StudentRecord::tableName)});
    if (missing.toBool())
        inTransaction(db, [&] { createOnServer(db); });
}

}  // namespace

void create(const QSqlDatabase &db, Engine engine)
{
    ActSchema::create(db, engine);
    if (engine == Engine::Server) {
        createOnServer(db);
        return;
    }
    for (const QString &statement : tables(Engine::File).split(QStringLiteral(";\n")))
        exec(db, statement);
    createFileTriggers(db);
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
}

void recordFill(const QSqlDatabase &db, Engine engine, const QString &source, const std::function<qint64()> &fill)
{
    const QString table = quoted(StudentRecord::tableName);
    if (engine == Engine::File)
        dropFileTriggers(db);
    else
        exec(db, QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER %2").arg(table, quoted(serverTrigger)));
    const qint64 count = fill();
    if (engine == Engine::File)
        createFileTriggers(db);
    else
        exec(db, QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER %2").arg(table, quoted(serverTrigger)));
    recordEntry(db, engine, QStringLiteral("fill"), QVariant(),
                QStringLiteral("загружено записей: %1 из %2").arg(QString::number(count), source));
}

void recordEntry(const QSqlDatabase &db, Engine engine, const QString &action, const QVariant &record, const QString &note)
{
    QVariantList parameters;
    if (engine == Engine::File)
        parameters << accountName();
    parameters << action << record << note;
    executedQuery(db, QStringLiteral("INSERT INTO %1 (\"Автор\", \"Действие\", \"Код\", \"Описание\") VALUES (%2, ?, ?, ?)")
                          .arg(quoted(entries), engine == Engine::File ? QStringLiteral("?") : QStringLiteral("session_user")),
                  parameters);
}

QString setAuthorStatement()
{
    return QStringLiteral("INSERT INTO %1 (\"Имя\") VALUES (?1)").arg(quoted(author));
}

QString clearAuthorStatement()
{
    return QStringLiteral("DELETE FROM %1").arg(quoted(author));
}

QString accountName()
{
    if (const passwd *account = getpwuid(geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return qEnvironmentVariable("USER");
}

}  // namespace JournalSchema
