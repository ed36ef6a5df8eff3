#pragma once

// The pointer: where it is in window coordinates (set by whoever moves it, a test or the
// simulator; the origin until then), and points converted from window coordinates into a view's.
// A view whose isFlipped answers YES counts y from its top. Main thread only.

#include "platform/appkit/geometry.h"

namespace ui {

class View;

Point pointerLocation();
void setPointerLocation(Point location);

// Whether the view answers YES to isFlipped.
bool isFlipped(const View& view);

// The window point in the view's coordinates.
Point convertFromWindow(const View& view, Point point);

}  // namespace ui
