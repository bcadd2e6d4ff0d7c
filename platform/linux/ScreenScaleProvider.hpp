#pragma once
#include "core/base/Geometry.hpp"

#include <string>

namespace ombrino {

// Pixels per point of one monitor. The desktop's toolkit decides this (Qt's device-pixel
// ratio, which follows QT_SCALE_FACTOR and QT_SCREEN_SCALE_FACTORS), so the X adapters ask
// through this interface and stay free of it.
class ScreenScaleProvider {
public:
  virtual ~ScreenScaleProvider() = default;
  // name: the RandR monitor name; outputName: its first output's name (may be empty);
  // nativeGeometry: the monitor in X root pixels.
  virtual double scaleFor(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                          bool primary) = 0;
};

// Used when no toolkit runs: one pixel per point.
class UnitScreenScale final : public ScreenScaleProvider {
public:
  double scaleFor(const std::string&, const std::string&, const Rect&, bool) override { return 1.0; }
};

} // namespace ombrino
