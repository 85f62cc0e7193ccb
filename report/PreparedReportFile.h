#pragma once

#include "report/PreparedReport.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The file the preview saves prepared pages to and opens them from: our own format, versioned,
// with a checksum, and read strictly (every count, size and value is checked).
namespace PreparedReportFile {

inline const QString suffix = QStringLiteral("anr");
// For the file dialogs: "Подготовленный отчёт (*.anr)".
QString nameFilter();

// Throws ReportError.
void save(const QList<PreparedPage> &pages, const QString &path);
// Throws ReportError naming the file and what is wrong with it; never anything else.
QList<PreparedPage> load(const QString &path);

// Throws ReportError when the pages are more than a file can hold.
QByteArray encode(const QList<PreparedPage> &pages);
// Throws ReportError saying what is wrong with the bytes.
QList<PreparedPage> decode(const QByteArray &bytes);

// The header and checksum that encode puts around the pages' data, for reading tests.
QByteArray seal(const QByteArray &body);

}  // namespace PreparedReportFile
