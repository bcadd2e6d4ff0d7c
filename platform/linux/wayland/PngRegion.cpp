/*
 * Decodes one rectangle of a PNG with libspng. The constructor reads the header and picks a decode
 * format: the PNG's own for 8-bit, non-interlaced RGB or RGBA, plain RGB8 otherwise. read clamps
 * the rectangle to the picture and decodes rows progressively until the last one it needs, copying
 * only its columns and dropping alpha; interlaced pictures are decoded whole first.
 */
#include "platform/linux/wayland/PngRegion.hpp"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ombrino {

namespace {
const char* const unreadable = "the screenshot portal's picture cannot be read";
}

// png_ is declared before ctx_, so the bytes handed to spng are in place before the context is set
// up.
PngRegion::PngRegion(std::string png) : png_(std::move(png)), ctx_(spng_ctx_new(0)) {
  spng_ihdr header{};
  if (!ctx_ || spng_set_png_buffer(ctx_, png_.data(), png_.size()) != 0 || spng_get_ihdr(ctx_, &header) != 0)
    throw std::runtime_error(unreadable);
  width_ = header.width;
  height_ = header.height;
  interlaced_ = header.interlace_method != SPNG_INTERLACE_NONE;
  // 8-bit RGB(A), what screenshots are, needs no conversion: the region's bytes are copied
  // from the unfiltered rows. Anything else is converted whole.
  const bool rgb8 =
      header.bit_depth == 8 && !interlaced_ &&
      (header.color_type == SPNG_COLOR_TYPE_TRUECOLOR || header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  format_ = rgb8 ? SPNG_FMT_PNG : SPNG_FMT_RGB8;
  pixelSize_ = rgb8 && header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4 : 3;
}

PngRegion::~PngRegion() { spng_ctx_free(ctx_); }

RgbImage PngRegion::read(int64_t x, int64_t y, int64_t width, int64_t height) {
  const int64_t x0 = std::clamp<int64_t>(x, 0, width_), y0 = std::clamp<int64_t>(y, 0, height_);
  // The ends clamp to at least x0 and y0, so a region outside the picture gives an empty image: x
  // = 2000 on a 1920-wide picture gives width 0.
  const int64_t x1 = std::clamp<int64_t>(x + width, x0, width_), y1 = std::clamp<int64_t>(y + height, y0, height_);
  RgbImage image;
  image.width = x1 - x0;
  image.height = y1 - y0;
  image.rgb.resize(size_t(image.width * image.height * 3));
  if (image.rgb.empty()) return image;

  const size_t rowSize = size_t(width_) * size_t(pixelSize_);
  auto copyRow = [&](const uint8_t* row, int64_t rowNumber) {
    uint8_t* out = image.rgb.data() + size_t((rowNumber - y0) * image.width * 3);
    const uint8_t* in = row + size_t(x0) * size_t(pixelSize_);
    if (pixelSize_ == 3) {
      std::memcpy(out, in, size_t(image.width) * 3);
      return;
    }
    // RGBA rows: the first three bytes of each four-byte pixel are copied and alpha is dropped.
    for (int64_t i = 0; i < image.width; ++i, in += pixelSize_, out += 3) std::memcpy(out, in, 3);
  };

  if (interlaced_) {
    // Rows of an interlaced picture come pass by pass: the whole picture is needed.
    std::vector<uint8_t> pixels(rowSize * size_t(height_));
    if (spng_decode_image(ctx_, pixels.data(), pixels.size(), format_, 0) != 0) throw std::runtime_error(unreadable);
    for (int64_t row = y0; row < y1; ++row) copyRow(pixels.data() + size_t(row) * rowSize, row);
    return image;
  }

  if (spng_decode_image(ctx_, nullptr, 0, format_, SPNG_DECODE_PROGRESSIVE) != 0) throw std::runtime_error(unreadable);
  std::vector<uint8_t> row(rowSize);
  for (;;) {
    spng_row_info info{};
    if (spng_get_row_info(ctx_, &info) != 0) throw std::runtime_error(unreadable);
    // The row number is checked before the row is decoded, so rows at or past y1 are never
    // decoded.
    if (int64_t(info.row_num) >= y1) break;
    const int rc = spng_decode_row(ctx_, row.data(), row.size());
    // SPNG_EOI comes with the last row, which still holds data and is copied before the loop ends.
    if (rc != 0 && rc != SPNG_EOI) throw std::runtime_error(unreadable);
    if (int64_t(info.row_num) >= y0) copyRow(row.data(), info.row_num);
    if (rc == SPNG_EOI) break;
  }
  return image;
}

} // namespace ombrino
