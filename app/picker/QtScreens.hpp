#pragma once
#include "core/base/Geometry.hpp"
#include "core/ports/DisplayServices.hpp"

#include <cstdint>

class QScreen;

namespace ombrino {

class MonitorDisplays;

// Ties Qt's screens to the displays the capturer sees. Frames, identifiers and scales come
// from the display services alone; Qt only says where its windows and the pointer are, and
// a Qt screen's offsets are in the same points as its display's (both divide by its scale).
class QtScreens {
public:
  explicit QtScreens(MonitorDisplays& displays) : displays_(displays) {}

  MonitorDisplays& displays() { return displays_; }

  // The Qt screen showing a display; null when Qt has none for it.
  QScreen* qtScreen(uint32_t displayID);
  // Where, in Qt's global coordinates, a window covering the screen goes.
  Rect qtGeometry(const Screen& screen);
  // A Qt global position in window-system space, through the Qt screen under it.
  Point toWindowSystem(const Point& qtGlobal);

private:
  MonitorDisplays& displays_;
};

} // namespace ombrino
