#pragma once

#include <QString>
#include <QStringList>

// The file a conversion of the old program's database found at the register's name, kept beside
// the register it became: "БД Анкета (до импорта 2024-09-01 14-05-09).mdb".
namespace KeptOriginals {

// The name kept for the file at `registerPath`, converted at `stamp` ("2024-09-01 14-05-09"); the
// `number`th such name of that moment, counting from 1.
QString name(const QString &registerPath, const QString &stamp, int number);

// The kept originals beside the register at `registerPath`, their paths oldest first. Throws
// DatabaseError when its folder cannot be read.
QStringList beside(const QString &registerPath);

}  // namespace KeptOriginals
