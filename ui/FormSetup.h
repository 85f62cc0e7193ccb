#pragma once

#include <QSize>

class QFocusEvent;
class QWidget;

namespace FormSetup {

// What every window description asks for beyond what Qt's own properties say:
// - a dynamic property "designedPosition" on the window places it on the screen (the .ui
//   geometry gives a top-level window its size only);
// - a dynamic property "fontPixelSize" sets the font's height in pixels on that widget;
// - captions (QLabel) size themselves to their text from their designed top-left corner;
// - hints appear after half a second and disappear after two and a half;
// - page tabs are as narrow as designed, and the focused one is framed however the focus came;
// - a group box's frame runs through the middle of its title;
// - a text box that is left shows the start of its text;
// - a window made from a plain QWidget has a window's accessible role, as dialogs and main windows do;
// - a window designed with a fixed size (minimum and maximum alike) keeps a fixed border (below);
// - every window shows wholly on its screen's available area where it fits there: the designed
//   position stands where it leaves the window on the screen, else the window is moved, not resized.
void apply(QWidget *window);

// The window can be maximised, but whenever it is not, it has `size`: dragging its border changes
// nothing. Its controls keep their designed places.
void keepBorderFixed(QWidget *window, QSize size);

// Shows `window` in front of the others and active, restoring it first when it is minimised.
void bringToFront(QWidget *window);

// Whether losing the focus this way leaves the control: activating another window, or opening a
// menu, does not.
bool leavesControl(const QFocusEvent &event);

}  // namespace FormSetup
