#pragma once

#include <QString>

class Connection;

// The institution that keeps the register, as its acts of destruction name the operator of the
// personal data: kept in the register's settings (ActSchema).
struct Organization {
    QString name;
    QString address;
    bool isSet() const { return !name.isEmpty() || !address.isEmpty(); }
    friend bool operator==(const Organization &, const Organization &) = default;
};

namespace OrganizationSettings {

// What the register holds; empty texts when nothing is set, or the register has no settings yet.
// Throws DatabaseError.
Organization read(const Connection &connection);
// Refused when a text is empty, and on a server for any role but the register's owner
// (ActSchema::isKeeper tells beforehand). Throws DatabaseError.
void write(const Connection &connection, const Organization &organization);

}  // namespace OrganizationSettings
