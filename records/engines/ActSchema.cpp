/*
 * Creates the settings and acts tables in an SQLite file or on a PostgreSQL server, and tells
 * whether a session has the rights of the register's owner. When a table is missing and the
 * session may add it, ensure runs create, which executes the list from statements one by one. On a
 * server the rights come from the student table's owner in the system catalogue; on a file they
 * follow from whether it was opened read-only.
 */
#include "records/engines/ActSchema.h"

#include "records/engines/Connection.h"
#include "records/engines/ServerSession.h"
#include "records/StudentRecord.h"
#include "records/UserFacingError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace ActSchema {

using Schema::Engine;
using Schema::quoted;

QStringList statements(Engine engine)
{
    // AUTOINCREMENT keeps SQLite from reusing the number of a deleted last act, which a plain
    // integer key would allow.
    if (engine == Engine::File)
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"Имя\" TEXT PRIMARY KEY, \"Значение\" TEXT NOT NULL)").arg(quoted(settings)),
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"Номер\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "\"Запись\" INTEGER NOT NULL, \"Код\" INTEGER NOT NULL, \"Акт\" TEXT NOT NULL)")
                    .arg(quoted(acts)),
                QStringLiteral("CREATE INDEX IF NOT EXISTS \"АктыУничтожения_Код\" ON %1 (\"Код\")").arg(quoted(acts))};
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"Имя\" text PRIMARY KEY, \"Значение\" text NOT NULL)").arg(quoted(settings)),
            // The institution's name and address are no one's personal data: every clerk's act window shows them.
            QStringLiteral("GRANT SELECT ON %1 TO PUBLIC").arg(quoted(settings)),
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"Номер\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                           "\"Запись\" bigint NOT NULL, \"Код\" bigint NOT NULL, \"Акт\" text NOT NULL)")
                .arg(quoted(acts)),
            QStringLiteral("CREATE INDEX IF NOT EXISTS \"АктыУничтожения_Код\" ON %1 (\"Код\")").arg(quoted(acts))};
}

namespace {

bool missing(const QSqlDatabase &db, Engine engine)
{
    // One table without the other counts as missing too; the IF NOT EXISTS statements then add
    // just the absent one. sqlite_master holds bare names, while to_regclass parses an identifier
    // and would fold unquoted capitals.
    QSqlQuery found = engine == Engine::File
        ? executedQuery(db, QStringLiteral("SELECT count(*) = 2 FROM sqlite_master WHERE type = 'table' AND name IN (?, ?)"),
                        {settings, acts})
        : executedQuery(db, QStringLiteral("SELECT to_regclass(?) IS NOT NULL AND to_regclass(?) IS NOT NULL"),
                        {quoted(settings), quoted(acts)});
    return !(found.next() && found.value(0).toBool());
}

QVariant ownerQuery(const QSqlDatabase &db, const QString &what)
{
    // The expression goes into the SQL text as it is, so it must be fixed SQL over the alias c;
    // only the table name is bound. Without a student table no row comes back, and the invalid
    // QVariant reads as false or as an empty name.
    QSqlQuery query = executedQuery(
        db, QStringLiteral("SELECT %1 FROM pg_class c WHERE c.oid = to_regclass(?)").arg(what), {quoted(StudentRecord::tableName)});
    return query.next() ? query.value(0) : QVariant();
}

bool sessionOwnsRegister(const QSqlDatabase &db)
{
    // USAGE also holds for a role that inherits the owner's privileges, not just for the owner
    // itself.
    return ownerQuery(db, QStringLiteral("pg_has_role(current_user, c.relowner, 'USAGE')")).toBool();
}

}  // namespace

void create(const QSqlDatabase &db, Engine engine)
{
    for (const QString &statement : statements(engine)) {
        QSqlQuery query(db);
        executeQuery(query, statement);
    }
}

bool isKeeper(const Connection &connection)
{
    if (PGconn *server = connection.serverHandle()) {
        ServerSession::resumeIfEnded(server);
        return sessionOwnsRegister(connection.database());
    }
    return !connection.isReadOnly();
}

QString registerOwner(const QSqlDatabase &db)
{
    return ownerQuery(db, QStringLiteral("pg_get_userbyid(c.relowner)")).toString();
}

void ensure(const Connection &connection)
{
    const QSqlDatabase db = connection.database();
    const Engine engine = connection.serverHandle() ? Engine::Server : Engine::File;
    try {
        if (engine == Engine::File) {
            // A file without the student table is left as it is. The read-only test comes first,
            // so such a file is not queried at all.
            if (connection.isReadOnly() || !db.tables().contains(StudentRecord::tableName, Qt::CaseInsensitive) || !missing(db, engine))
                return;
        } else if (!missing(db, engine) || !sessionOwnsRegister(db)) {
            return;
        }
        inTransaction(db, [&] { create(db, engine); });
    } catch (const DatabaseError &e) {
        throw DatabaseError(QStringLiteral("Не удаётся добавить таблицы сведений об организации и актов уничтожения в базу "
                                           "данных «%1»: %2")
                                .arg(connection.target(), e.message()));
    }
}

}  // namespace ActSchema
