#pragma once

class QWidget;

namespace FormSetup {

// What every window description asks for beyond what Qt's own properties say:
// - a dynamic property "screenPosition" (a point) places the window on the screen, which the
//   description's own geometry does not do for a top-level window;
// - a dynamic property "fontPixelSize" sets the font's height in pixels on that widget;
// - captions (QLabel) size themselves to their text from their designed top-left corner;
// - hints appear after half a second and disappear after two and a half.
void apply(QWidget *window);

}  // namespace FormSetup
