// The portal's picture decoded only as far as the region: the region's pixels must be those of
// the whole picture decoded, whatever kind of PNG the desktop writes.
#include "platform/linux/wayland/PngRegion.hpp"
#include "tests/support/XRootPainter.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

using namespace ombrino;
using namespace ombrino::test;

namespace {

// The test pattern as a PNG of the colour type and interlacing given, by libspng.
std::string encode(const RgbImage& rgb, uint8_t colorType, bool interlaced) {
  const int channels = colorType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                       : colorType == SPNG_COLOR_TYPE_GRAYSCALE     ? 1
                                                                    : 3;
  std::vector<uint8_t> pixels;
  for (size_t i = 0; i < rgb.rgb.size(); i += 3) {
    if (channels == 1) {
      pixels.push_back(rgb.rgb[i + 1]);
      continue;
    }
    pixels.insert(pixels.end(), rgb.rgb.begin() + long(i), rgb.rgb.begin() + long(i) + 3);
    if (channels == 4) pixels.push_back(uint8_t(i)); // alpha that must not leak into the colours
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = uint32_t(rgb.width);
  header.height = uint32_t(rgb.height);
  header.bit_depth = 8;
  header.color_type = colorType;
  header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx, &header);
  int error = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  void* png = error ? nullptr : spng_get_png_buffer(ctx, &size, &error);
  spng_ctx_free(ctx);
  if (!png) throw std::runtime_error("cannot encode the test PNG");
  std::string bytes(static_cast<const char*>(png), size);
  std::free(png);
  return bytes;
}

TEST(PngRegion, IsTheWholePicturesRegionForEveryKindOfPng) {
  const RgbImage pattern = testPattern(97, 61);
  const struct {
    const char* name;
    uint8_t colorType;
    bool interlaced;
  } kinds[] = {{"RGB", SPNG_COLOR_TYPE_TRUECOLOR, false},
               {"RGBA", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, false},
               {"grey", SPNG_COLOR_TYPE_GRAYSCALE, false},
               {"interlaced RGB", SPNG_COLOR_TYPE_TRUECOLOR, true}};
  for (const auto& kind : kinds) {
    const std::string png = encode(pattern, kind.colorType, kind.interlaced);
    const RgbImage whole = decodePng(png);
    // Inside, touching the last row, and running past the top-left and bottom-right edges.
    for (auto [x, y, w, h] : {std::array<int, 4>{13, 7, 40, 20}, {0, 41, 97, 20}, {-5, -3, 20, 10}, {90, 55, 30, 30}}) {
      SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(x) + "," + std::to_string(y));
      const RgbImage got = PngRegion(png).read(x, y, w, h);
      const int x0 = std::max(x, 0), y0 = std::max(y, 0);
      const RgbImage expected = crop(whole, x0, y0, std::min(x + w, 97) - x0, std::min(y + h, 61) - y0);
      EXPECT_EQ(got.width, expected.width);
      EXPECT_EQ(got.height, expected.height);
      EXPECT_TRUE(got.rgb == expected.rgb);
    }
  }
}

TEST(PngRegion, BytesThatAreNoPngAreRefused) { EXPECT_THROW(PngRegion("not a picture"), std::runtime_error); }

} // namespace
