#pragma once
#include "core/ports/ScreenGrabber.hpp"

#include <memory>
#include <string>

struct spng_ctx;

namespace ombrino {

// A PNG read only as far as one region of it needs: rows past the region's last are never
// inflated, and only the region's columns are converted to RGB.
class PngRegion {
public:
  // Reads the header; throws std::runtime_error when the bytes are no PNG.
  explicit PngRegion(std::string png);
  ~PngRegion();
  PngRegion(const PngRegion&) = delete;
  PngRegion& operator=(const PngRegion&) = delete;

  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  // The region's pixels, cut to the picture. Once per PngRegion.
  RgbImage read(int64_t x, int64_t y, int64_t width, int64_t height);

private:
  std::string png_;
  spng_ctx* ctx_ = nullptr;
  int64_t width_ = 0, height_ = 0;
  bool interlaced_ = false;
  int format_ = 0, pixelSize_ = 0; // what rows are decoded to, and bytes per pixel there
};

} // namespace ombrino
