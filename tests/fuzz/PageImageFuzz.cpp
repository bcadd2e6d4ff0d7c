#include "core/pdf/PageImage.hpp"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// Any bytes given as a capture file: loading never crashes, and what loads is usable.
// Chunk CRCs are repaired first so the fuzzer gets past them to the structure and pixels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    if (length > bytes.size() - at - 12) break;
    const uLong crc = crc32(0, p + 4, 4 + length);
    for (int i = 0; i < 4; ++i) bytes[at + 8 + length + size_t(i)] = char((crc >> (24 - 8 * i)) & 0xFF);
    at += 12 + length;
  }

  const int fd = ::memfd_create("capture", 0);
  if (fd < 0) return 0;
  if (::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size())) {
    const auto image = ombrino::PageImage::load("/proc/self/fd/" + std::to_string(fd));
    if (image && (image->width <= 0 || image->height <= 0 || (!image->samples && !image->png) ||
                  (image->colors != 1 && image->colors != 3))) {
      __builtin_trap();
    }
    // The file is unchanged, so its data streams in full.
    if (image && image->png) {
      uint64_t streamed = 0;
      image->streamPngData([&streamed](const unsigned char*, size_t size) { streamed += size; });
      if (streamed != image->png->bytes) __builtin_trap();
    }
  }
  ::close(fd);
  return 0;
}
