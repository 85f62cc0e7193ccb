#pragma once

#include <QIcon>

// The preview toolbar's icons, drawn in code so that they look alike on every system
// (Qt's own set has no printer, no zoom and no page-settings icons).
namespace PreviewIcons {

enum class Kind {
    Print, Open, Save, Find, ZoomIn, ZoomOut, FullScreen, Outline, Thumbnails, PageSettings,
    First, Prior, Next, Last, Close,
};

QIcon icon(Kind kind);

}  // namespace PreviewIcons
