#pragma once

#include "exports/SheetTable.h"

#include <QByteArray>
#include <QDate>

// The readers of each spreadsheet format, from the file's bytes (at most SheetLimits::fileBytes).
// Each gives the sheet numbered `sheet` (from 0) and every sheet's name, or throws SheetError.
namespace TableReaders {

SheetTable readXlsx(const QByteArray &bytes, int sheet);
SheetTable readOds(const QByteArray &bytes, int sheet);
// UTF-8 with or without a byte-order mark, or else Windows-1251; ";", "," or a tab between fields,
// whichever the heading line has most of; quoted as RFC 4180 says.
SheetTable readCsv(const QByteArray &bytes);

// A date as the register writes dates: ДД.ММ.ГГГГ.
QString registerDate(const QDate &date);

}  // namespace TableReaders
