#pragma once
#include "core/base/Geometry.hpp"

#include <optional>
#include <string>

// The picker's arithmetic, kept free of windows so it can be checked on its own.
// Unless a name says otherwise, coordinates are window-system space (y up).
namespace ombrino::PickerGeometry {

// The overlap of two rectangles; a zero-size rectangle when they do not meet.
Rect intersection(const Rect& a, const Rect& b);

// Whether a pointer position lies on a screen. Pointer positions come from pixel rows
// counted downwards, so a screen's top edge belongs to it and its bottom edge does not.
bool screenContains(const Rect& frame, const Point& point);

// The rectangle spanned by a drag, kept on the screen where it began.
Rect dragRectangle(const Point& start, const Point& current, const Rect& startScreenFrame);

// "300 x 200": whole points, truncated toward zero.
std::string sizeChipText(const Rect& selection);

// Where the size chip goes in a view (bounds and selection in view space, y up): above
// the selection, below it when there is no room above, and always 4 points inside.
Rect sizeChipFrame(const Rect& selection, const Rect& bounds, const Size& textSize);

// A rectangle in a y-up view of the given height, in y-down (Qt) view coordinates; the
// same conversion takes it back.
Rect flipped(const Rect& rect, double viewHeight);

// A point given from a screen's top-left corner (y down, as Qt's windows count) in
// window-system space.
Point fromTopLeft(const Point& local, const Rect& screenFrame);

} // namespace ombrino::PickerGeometry
