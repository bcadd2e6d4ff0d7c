#pragma once
#include "core/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrino {

// The remembered screen region: a rectangle in global display space, in points.
struct CaptureRegion {
  uint32_t displayID = 0;
  Rect rect;
  double capturedScale = 1.0;

  friend bool operator==(const CaptureRegion&, const CaptureRegion&) = default;
};

// Compact JSON in field order: {"displayID":1,"rect":[[x,y],[w,h]],"capturedScale":2}.
std::string encodeRegion(const CaptureRegion& region);
std::optional<CaptureRegion> decodeRegion(std::string_view bytes);

} // namespace ombrino
