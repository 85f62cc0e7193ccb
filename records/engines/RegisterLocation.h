#pragma once

#include <QString>

// Where the program's register is kept: the working folder's file, unless start-up was given a
// server (anketa --database URI). The store and the report template's connection both open it.
namespace RegisterLocation {

inline const QString defaultFileName = QStringLiteral("БД Анкета.mdb");

const QString &target();
void setTarget(const QString &target);

}  // namespace RegisterLocation
