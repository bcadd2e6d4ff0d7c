/*
 * Turns a grab request into the part of it that lies on one display, and a picture of that part
 * into 8-bit RGB pixels of the size the part stands for. cutRegion clamps the request and scales
 * its pixel size. rgbImageOf takes a picture already cut to that region and resamples it only when
 * its size disagrees.
 */
#include "platform/linux/wayland/RegionCut.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ombrino {

RegionCut cutRegion(const std::vector<Monitor>& monitors, uint32_t displayID, const Rect& sourceRect, int64_t width,
                    int64_t height) {
  auto display =
      std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.displayID == displayID; });
  if (display == monitors.end()) throw std::runtime_error("display " + std::to_string(displayID) + " is gone");
  const Rect& frame = display->frame;
  // The region is clamped to the display's frame in points, with the corner at 0,0. The pixel size
  // is filled in below.
  RegionCut cut{*display,
                std::max(sourceRect.x, 0.0),
                std::max(sourceRect.y, 0.0),
                std::min(sourceRect.maxX(), frame.width),
                std::min(sourceRect.maxY(), frame.height),
                0,
                0};
  if (cut.x1 <= cut.x0 || cut.y1 <= cut.y0 || width < 1 || height < 1)
    throw std::runtime_error("the region is off the display");
  // Pixels scale with the share of the request that survived. For example, x -100 and width 400
  // asking 800 pixels keeps 0 to 300, so the width is lround(800 * 300 / 400) = 600.
  cut.width = int(std::lround(width * (cut.x1 - cut.x0) / sourceRect.width));
  cut.height = int(std::lround(height * (cut.y1 - cut.y0) / sourceRect.height));
  return cut;
}

RgbImage rgbImageOf(const QImage& picture, const RegionCut& cut) {
  QImage part = picture.convertToFormat(QImage::Format_RGB888);
  if (part.width() != cut.width || part.height() != cut.height)
    part = part.scaled(cut.width, cut.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  RgbImage image;
  image.width = part.width();
  image.height = part.height();
  image.rgb.resize(size_t(image.width * image.height * 3));
  // Rows are copied one at a time because a QImage scanline is padded to a 4-byte boundary and can
  // be longer than width * 3.
  for (int y = 0; y < part.height(); ++y)
    std::memcpy(image.rgb.data() + size_t(y) * size_t(image.width) * 3, part.constScanLine(y), size_t(image.width) * 3);
  return image;
}

} // namespace ombrino
