#pragma once
#include "core/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace ombrino {

// One screen as the window system reports it.
struct Screen {
  Rect frame;                         // window-system space: origin bottom-left of the primary, y up
  double backingScale = 1.0;          // pixels per point
  std::optional<uint32_t> displayID;  // absent when the screen carries no usable number
};

// The current mode of a display: its width in points and in pixels.
struct DisplayMode {
  int64_t width = 0;
  int64_t pixelWidth = 0;
};

// The display layout. The first screen is the primary display.
class DisplayServices {
public:
  virtual ~DisplayServices() = default;
  virtual std::vector<Screen> screens() = 0;
  virtual uint32_t mainDisplayID() = 0;
  virtual bool isActive(uint32_t displayID) = 0;
  virtual std::optional<Rect> bounds(uint32_t displayID) = 0;  // global display space, points
  virtual std::optional<DisplayMode> displayMode(uint32_t displayID) = 0;  // absent for an unknown display
};

} // namespace ombrino
