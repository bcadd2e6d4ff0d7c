#pragma once

namespace ombrino {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle of 64-bit floats; which space it lives in is the caller's to say.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool contains(const Rect& other) const { // shared edges count as inside
    return other.minX() >= minX() && other.minY() >= minY() && other.maxX() <= maxX() && other.maxY() <= maxY();
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace ombrino
