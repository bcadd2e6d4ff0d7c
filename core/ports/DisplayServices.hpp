#pragma once
#include "core/base/Geometry.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace ombrino {

// One screen as the window system reports it.
struct Screen {
  Rect frame;                        // window-system space: origin bottom-left of the primary, y up
  double backingScale = 1.0;         // pixels per point
  std::optional<uint32_t> displayID; // absent when the screen carries no usable number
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
  virtual std::optional<Rect> bounds(uint32_t displayID) = 0; // global display space, points
  // Absent for an unknown display. By default the bounds' width at the scale of the
  // display's screen; adapters that know the real mode say so.
  virtual std::optional<DisplayMode> displayMode(uint32_t displayID) {
    auto frame = bounds(displayID);
    if (!frame) return std::nullopt;
    double scale = 1.0;
    for (const auto& screen : screens())
      if (screen.displayID == displayID) scale = screen.backingScale;
    return DisplayMode{int64_t(std::llround(frame->width)), int64_t(std::llround(frame->width * scale))};
  }
};

} // namespace ombrino
