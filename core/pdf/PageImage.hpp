#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ombrino {

// A screenshot as a PDF image XObject wants it: Flate-compressed samples, never
// decoded pixels, so a whole session fits in memory at about its PNG size.
struct PageImage {
  int64_t width = 0;
  int64_t height = 0;
  int colors = 3;  // 1 = DeviceGray, 3 = DeviceRGB
  int bitsPerComponent = 8;
  // The PNG's own IDAT data, rows carrying PNG filter bytes (Predictor 15).
  bool pngPredictor = false;
  std::shared_ptr<const std::string> samples;          // FlateDecode
  std::shared_ptr<const std::string> alpha;            // FlateDecode, 1 colour; null when opaque

  // Opaque non-interlaced 8-bit grey or RGB PNGs are taken as they are, after the whole
  // chunk structure checks out (signature, lengths, CRCs, IHDR, IDAT, IEND); everything
  // else is decoded and compressed again. std::nullopt when the file is unreadable.
  static std::optional<PageImage> load(const std::filesystem::path& file);
};

} // namespace ombrino
