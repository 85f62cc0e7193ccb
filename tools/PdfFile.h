#pragma once

#include "report/PreparedReport.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

// Writes the pages `next` hands out, until it hands out none, to the PDF file `path`: written aside
// and put in its place once every page is there, owner-only, so that a failure leaves an earlier
// file as it was; without pages no file is made. Returns the pages written; throws UserFacingError
// when the file cannot be written.
int writePdfFile(const QString &path, const QString &title, const std::function<std::optional<PreparedPage>()> &next);

// Says on `out` that `pages` pages went to `path` and lists the filling's `errors` on `err`; the
// command's exit code: 1 when there were errors, otherwise 0.
int pdfWritten(const QString &path, int pages, const QStringList &errors, QTextStream &out, QTextStream &err);
