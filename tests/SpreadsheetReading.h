#pragma once

#include "tests/BuildFolders.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

// The spreadsheet at `path` as a real reader of its format reads it (tests/read_spreadsheet.py:
// openpyxl, odfpy, Python's csv): "rows", "types" and "style".
inline QJsonObject readBack(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {sourceFolder() + QStringLiteral("/tests/read_spreadsheet.py"), path});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        qWarning("%s", reader.readAllStandardError().constData());
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}
