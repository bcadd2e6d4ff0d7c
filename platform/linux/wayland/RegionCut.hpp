#pragma once
#include "core/ports/ScreenGrabber.hpp"
#include "platform/linux/MonitorDisplays.hpp"

#include <QImage>

#include <vector>

namespace ombrino {

// The part of a grab request that lies on its display, in the display's points, and the
// pixel size it stands for. Throws when the display is gone or the part is empty.
struct RegionCut {
  Monitor display;
  double x0, y0, x1, y1;
  int width, height;
};
RegionCut cutRegion(const std::vector<Monitor>& monitors, uint32_t displayID, const Rect& sourceRect, int64_t width,
                    int64_t height);

// A desktop's picture as the grab's pixels: 8-bit RGB, resampled only where its size
// differs from the cut's (mixed scales).
RgbImage rgbImageOf(const QImage& picture, const RegionCut& cut);

} // namespace ombrino
