#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino::test {

enum class PngKind {
  rgb8,
  grey8,
  rgba8,
  greyAlpha8,
  palette,
  paletteTransparent,
  greyTransparent,
  rgbInterlaced,
  grey16,
  rgb16
};

struct TestPng {
  std::string bytes;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> onWhite; // RGB, 8 bits, as the image looks over a white page
  bool exact = true;            // false: blending or 16-to-8-bit rounding may differ by 1
};

// A patterned image of the given kind, encoded with libspng.
TestPng makePng(PngKind kind, uint32_t width, uint32_t height);
std::string kindName(PngKind kind);
// The PNG's IDAT payloads, concatenated.
std::string idatData(std::string_view png);
// The same image with its IDAT data cut into chunks of `size` bytes and an empty IDAT
// chunk after them.
std::string rechunked(std::string_view png, size_t size);

} // namespace ombrino::test
