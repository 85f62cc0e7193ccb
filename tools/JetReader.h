#pragma once

#include "records/UserFacingError.h"
#include "tools/TextTable.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

// A Jet database file (version 3 or 4) that cannot be read: missing, not Jet, damaged, protected
// by a password, or without the asked table.
class JetError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    const char *kind() const noexcept override { return "EJetError"; }
};

// Called while the rows are read, with the rows read so far and the table's row count.
using JetProgress = std::function<void(qint64 rowsRead, qint64 rowsTotal)>;

// Reads the whole table `tableName` of the Jet file at `path`: its column names and every row, each
// value as the text a Russian desktop showed for it (see JetText); no value stays no value.
// Throws JetError.
TextTable readJetTable(const QString &path, const QString &tableName, const JetProgress &progress = {});

// How stored Jet values read as text.
namespace JetText {

QString boolean(bool value);  // "Да" / "Нет"
// A floating-point number with a decimal comma, to the digits the desktop showed
// (15 for a double, 7 for a single).
QString number(double value, int significantDigits);
// A date/time: days since 30.12.1899, the fraction being the time of day (for days before that
// the whole part is negative and the fraction still counts forward). "dd.MM.yyyy", followed by
// " H:mm:ss" when the time is not midnight.
QString dateTime(double days);
// Currency: an integer count of ten-thousandths, as an exact decimal with a comma.
QString currency(qint64 tenThousandths);
// A Jet 4 decimal as stored (17 bytes: a sign byte, then the 128-bit magnitude as four
// little-endian 32-bit words, most significant first), scaled by 10^-scale.
QString decimal(QByteArrayView stored, int scale);

}  // namespace JetText
