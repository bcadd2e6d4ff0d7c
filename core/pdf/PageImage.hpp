#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ombrino {

// A screenshot as a PDF image XObject wants it: Flate-compressed samples, never decoded
// pixels. Screenshots keep their bytes in their file until the PDF is written, so a
// session of any length is composed in about the same memory.
struct PageImage {
  int64_t width = 0;
  int64_t height = 0;
  int colors = 3; // 1 = DeviceGray, 3 = DeviceRGB
  int bitsPerComponent = 8;

  // Where the PNG's own IDAT data lies (rows carrying PNG filter bytes, Predictor 15),
  // and what the structural walk saw of it.
  struct PngData {
    std::filesystem::path file;
    // The file as the walk opened it, when kept open: the data is read from it again even
    // if the file is moved or removed meanwhile.
    std::shared_ptr<const int> descriptor;
    uint64_t fileSize = 0;
    uint64_t offset = 0; // of the first IDAT chunk
    uint64_t chunks = 0;
    uint64_t bytes = 0;  // IDAT payload in all
    uint32_t digest = 0; // over every IDAT chunk's length and CRC
  };
  std::optional<PngData> png;

  // Images that had to be decoded: their samples compressed again. Null for png.
  std::shared_ptr<const std::string> samples; // FlateDecode
  std::shared_ptr<const std::string> alpha;   // FlateDecode, 1 colour; null when opaque

  // The file no longer holds the data load() accepted.
  struct Changed : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Opaque non-interlaced 8-bit grey or RGB PNGs are taken as they are, after the whole
  // chunk structure checks out (signature, lengths, CRCs, IHDR, IDAT, IEND); everything
  // else is decoded and compressed again. std::nullopt when the file is unreadable. With
  // keepOpen, such a PNG keeps its file open until the last copy of the image goes.
  static std::optional<PageImage> load(const std::filesystem::path& file, bool keepOpen = false);

  // Hands png's IDAT data to `sink` in pieces, read from the file again (the open one when
  // kept, else the path opened anew); throws Changed
  // as soon as it differs from what load() accepted (a piece may already have been passed).
  void streamPngData(const std::function<void(const unsigned char*, size_t)>& sink) const;
};

} // namespace ombrino
