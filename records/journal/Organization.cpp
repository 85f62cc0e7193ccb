/*
 * Keeps the organization's name and address as two rows of the register's settings table, one key
 * and one value each. Reading looks for the table first and gives empty texts when it is absent,
 * while writing refuses blank texts and, on a server, any role but the keeper before it touches
 * the table. Both work on a file and on a server, told apart by whether the connection has a
 * server handle.
 */
#include "records/journal/Organization.h"

#include "records/engines/ActSchema.h"
#include "records/engines/Connection.h"
#include "records/engines/ServerSession.h"
#include "records/UserFacingError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace OrganizationSettings {

namespace {

// Both keys are stored in the "Имя" column, so a changed spelling would leave the values already
// saved unread.
const QString nameKey = QStringLiteral("НазваниеОрганизации");
const QString addressKey = QStringLiteral("АдресОрганизации");

// to_regclass parses its argument as an identifier, hence the quoted name, and gives NULL for a
// table it can't find instead of failing. sqlite_master holds the name as plain text, so there it
// is compared unquoted.
bool hasSettings(const Connection &connection)
{
    QSqlQuery found = connection.serverHandle()
        ? executedQuery(connection.database(), QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {Schema::quoted(ActSchema::settings)})
        : executedQuery(connection.database(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                        {ActSchema::settings});
    return found.next() && found.value(0).toBool();
}

}  // namespace

Organization read(const Connection &connection)
{
    if (PGconn *server = connection.serverHandle())
        ServerSession::resumeIfEnded(server);
    Organization organization;
    if (!hasSettings(connection))
        return organization;
    QSqlQuery query = executedQuery(connection.database(),
                                    QStringLiteral("SELECT \"Имя\", \"Значение\" FROM %1 WHERE \"Имя\" IN (?, ?)")
                                        .arg(Schema::quoted(ActSchema::settings)),
                                    {nameKey, addressKey});
    // The rows come in no set order, so each is placed by its key; a key without a row leaves its
    // text empty.
    while (query.next())
        (query.value(0).toString() == nameKey ? organization.name : organization.address) = query.value(1).toString();
    return organization;
}

void write(const Connection &connection, const Organization &organization)
{
    // Trimmed before the check, so a text of blanks alone counts as empty.
    const Organization trimmed{organization.name.trimmed(), organization.address.trimmed()};
    if (trimmed.name.isEmpty() || trimmed.address.isEmpty())
        throw DatabaseError(QStringLiteral("Укажите и название организации, и её адрес: акты уничтожения называют оператора "
                                           "персональных данных обоими"));
    const QSqlDatabase db = connection.database();
    if (connection.serverHandle() && !ActSchema::isKeeper(connection))
        throw DatabaseError(QStringLiteral("Сведения об организации в базе данных «%1» может менять только владелец реестра "
                                           "(роль «%2»)")
                                .arg(connection.target(), ActSchema::registerOwner(db)));
    // One transaction for both rows, so that a new name is not kept beside an old address.
    inTransaction(db, [&] {
        for (const auto &[key, value] : {std::pair{nameKey, trimmed.name}, std::pair{addressKey, trimmed.address}})
            executedQuery(db,
                          QStringLiteral("INSERT INTO %1 (\"Имя\", \"Значение\") VALUES (?, ?) "
                                         "ON CONFLICT (\"Имя\") DO UPDATE SET \"Значение\" = excluded.\"Значение\"")
                              .arg(Schema::quoted(ActSchema::settings)),
                          {key, value});
    });
}

}  // namespace OrganizationSettings
