#pragma once

#include "report/PreparedReport.h"

#include <QString>

#include <functional>
#include <optional>

// Writes the pages `next` hands out, until it hands out none, to the PDF file `path`: written aside
// and put in its place once every page is there, owner-only, so that a failure leaves an earlier
// file as it was; without pages no file is made. Returns the pages written; throws UserFacingError
// when the file cannot be written.
int writePdfFile(const QString &path, const QString &title, const std::function<std::optional<PreparedPage>()> &next);
