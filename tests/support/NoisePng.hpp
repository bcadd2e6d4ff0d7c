#pragma once
#include "core/capture/PngEncoder.hpp"

#include <cstdint>
#include <string>

namespace ombrino::test {

// A real RGB PNG of noise: it barely compresses, so its size follows its pixel count.
inline std::string noisePng(uint32_t width, uint32_t height) {
  RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  uint32_t state = 0x9E3779B9u;
  for (auto& p : image.rgb) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    p = uint8_t(state);
  }
  return encodePng(image);
}

} // namespace ombrino::test
