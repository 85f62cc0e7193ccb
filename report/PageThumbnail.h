#pragma once

#include "report/PreparedReport.h"

#include <QIcon>
#include <QSize>

// A prepared page as the thumbnails panel shows it: the whole sheet at 20 dpi.
namespace PageThumbnail {

QSize size(const PreparedPage &page);

// An icon that draws the page only when it is painted. The drawing is kept in the application's
// pixmap cache, which is bounded and lets the least recently used go first, and leaves with the
// icon.
QIcon icon(const PreparedPage &page);

}  // namespace PageThumbnail
