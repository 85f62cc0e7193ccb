#pragma once

class QWidget;

namespace FormSetup {

// What every window description asks for beyond what Qt's own properties say:
// - a dynamic property "designedPosition" on the window places it at that screen position
//   (uic keeps only the size of a window's geometry);
// - a dynamic property "fontPixelSize" sets the font's height in pixels on that widget;
// - captions (QLabel) size themselves to their text from their designed top-left corner;
// - hints appear after half a second and disappear after two and a half;
// - page tabs are as narrow as designed.
void apply(QWidget *window);

}  // namespace FormSetup
