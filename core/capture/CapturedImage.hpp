#pragma once
#include <cstdint>
#include <string>

namespace ombrino {

// One screenshot as PNG bytes, with the size the image itself reports.
struct CapturedImage {
  std::string pngData;
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
  double scale = 1.0; // pixels per point of the display at capture time
};

} // namespace ombrino
