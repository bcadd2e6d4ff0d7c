/*
 * Rectangle and point arithmetic for the region picker: clipping a drag to its screen, testing
 * whether a point lies on a screen, sizing, labelling and placing the size chip, and converting
 * between y-up and y-down coordinates.
 */
#include "app/picker/PickerGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ombrino::PickerGeometry {

Rect intersection(const Rect& a, const Rect& b) {
  double left = std::max(a.minX(), b.minX()), right = std::min(a.maxX(), b.maxX());
  double bottom = std::max(a.minY(), b.minY()), top = std::min(a.maxY(), b.maxY());
  // Edges that only touch (right == left) pass this test and give a zero-width rectangle on that
  // edge, not Rect{}.
  if (right < left || top < bottom) return Rect{};
  return Rect{left, bottom, right - left, top - bottom};
}

bool screenContains(const Rect& frame, const Point& point) {
  return point.x >= frame.minX() && point.x < frame.maxX() && point.y > frame.minY() && point.y <= frame.maxY();
}

Rect dragRectangle(const Point& start, const Point& current, const Rect& startScreenFrame) {
  // For example, a start of (100, 200) and a current point of (40, 250) span x 40, y 200, width 60
  // and height 50 before clipping.
  Rect spanned{std::min(start.x, current.x), std::min(start.y, current.y), std::fabs(current.x - start.x),
               std::fabs(current.y - start.y)};
  return intersection(spanned, startScreenFrame);
}

std::string sizeChipText(const Rect& selection) {
  return std::to_string(int64_t(std::trunc(selection.width))) + " x " +
         std::to_string(int64_t(std::trunc(selection.height)));
}

Rect sizeChipFrame(const Rect& selection, const Rect& bounds, const Size& textSize) {
  // The chip is padded by 8 points on each side horizontally and 4 vertically around its text.
  double width = std::ceil(textSize.width) + 16, height = std::ceil(textSize.height) + 8;
  double x = selection.minX();
  double y = selection.maxY() + 6;
  // For example, with bounds maxY 800, selection maxY 780 and a chip 24 high, 786 + 24 exceeds
  // 800, so y becomes selection.minY − 30.
  if (y + height > bounds.maxY()) y = selection.minY() - 6 - height;
  // min after max: on a view too small for the chip, the top-left corner wins.
  x = std::min(bounds.maxX() - width - 4, std::max(x, bounds.minX() + 4));
  y = std::min(bounds.maxY() - height - 4, std::max(y, bounds.minY() + 4));
  return Rect{x, y, width, height};
}

Rect flipped(const Rect& rect, double viewHeight) {
  return Rect{rect.x, viewHeight - rect.maxY(), rect.width, rect.height};
}

Point fromTopLeft(const Point& local, const Rect& screenFrame) {
  // For example, with a frame at y 0 that is 1080 high, local y 100 becomes 980.
  return Point{screenFrame.x + local.x, screenFrame.maxY() - local.y};
}

} // namespace ombrino::PickerGeometry
