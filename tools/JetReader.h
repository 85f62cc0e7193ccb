#pragma once

#include "records/UserFacingError.h"
#include "tools/TextTable.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

// A Jet database file (version 3 or 4) that cannot be read: missing, not Jet, damaged, protected
// by a password, or without the asked table.
class JetError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    const char *kind() const noexcept override { return "EJetError"; }
    // "The file at `path` is damaged: `what`", with what to do about it.
    static JetError damaged(const QString &path, const QString &what);
};

// Takes a table as the reader reads it, row by row, so that a large one is never held twice.
class JetTableReceiver {
public:
    // Once, before any row: the names of the columns read as text, those of the binary columns
    // (pictures, OLE objects), which have no text form and are left out of the rows, and the row
    // count the table records.
    virtual void begin(const QStringList &columns, const QStringList &binaryColumns, qint64 recordedRows) = 0;
    // A value, or no value, for each of the columns given to begin(), in that order.
    virtual void row(const TextTable::Row &row) = 0;

protected:
    ~JetTableReceiver() = default;
};

// A Jet file opened with the Jet library in this process: its first bytes checked and its header
// read, nothing more. Opening is apart from reading so that a child process can open the file, then
// give up opening anything before the library reads the rest (JetChildReader.h).
// The library trusts the file: a damaged one can make it loop or crash, so outside input is read
// through readJetTableContained, which does this in a child process.
class JetFile {
public:
    explicit JetFile(const QString &path);  // throws JetError
    ~JetFile();
    JetFile(const JetFile &) = delete;
    JetFile &operator=(const JetFile &) = delete;

    // Reads the whole table `tableName`, each value as the text a Russian desktop showed for it
    // (see JetText); no value stays no value. Throws JetError.
    void readTable(const QString &tableName, JetTableReceiver &receiver);

private:
    struct Library;  // the library's handle, whose header stays out of this one
    QString m_path;
    std::unique_ptr<Library> m_library;
    bool m_passwordSet;
};

// Opens the Jet file at `path` and reads its table `tableName`, in this process.
void readJetTable(const QString &path, const QString &tableName, JetTableReceiver &receiver);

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
