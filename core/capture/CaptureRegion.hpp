#pragma once
#include "core/base/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrino {

class DisplayServices;
struct Screen;

// The remembered screen region: a rectangle in global display space, in points.
struct CaptureRegion {
  uint32_t displayID = 0;
  Rect rect;
  double capturedScale = 1.0;

  // A rectangle drawn in window-system space (y up) on the given screen, turned into
  // global display space (y down from the primary display's top-left).
  static CaptureRegion fromAppKit(const Rect& rect, const Screen& screen, DisplayServices& displays);
  // The display is active and its bounds contain the rectangle (shared edges count).
  // The smallest width and height the picker lets the user choose.
  static constexpr double minimumSize = 8;

  // False for a rectangle smaller than minimumSize, which no capture can use.
  bool isStillValid(DisplayServices& displays) const;
  // The settings key the region is stored under.
  static std::string defaultsKey();

  friend bool operator==(const CaptureRegion&, const CaptureRegion&) = default;
};

// Compact JSON in field order: {"displayID":1,"rect":[[x,y],[w,h]],"capturedScale":2}.
std::string encodeRegion(const CaptureRegion& region);
std::optional<CaptureRegion> decodeRegion(std::string_view bytes);

} // namespace ombrino
