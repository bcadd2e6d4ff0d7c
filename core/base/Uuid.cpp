#include "core/base/Uuid.hpp"

#include <cctype>
#include <random>
#include <stdexcept>
#include <sys/random.h>

namespace ombrino {

Uuid Uuid::random() {
  // Starts with every byte at zero and fills it from the kernel, resuming after EINTR or a short
  // read.
  std::array<uint8_t, 16> b{};
  size_t filled = 0;
  while (filled < b.size()) {
    ssize_t n = getrandom(b.data() + filled, b.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes available for a UUID");
    }
    filled += size_t(n);
  }
  // The high nibble of byte 6 becomes 4 (version 4), and the top two bits of byte 8 become binary
  // 10 (the variant).
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  return Uuid{b};
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<uint8_t, 16> b{};
  size_t out = 0;
  // Hex pairs start at 0–6, 9–11, 14–16, 19–21 and 24–34, stepping over the dashes and giving the
  // 16 bytes in order.
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0 || i + 1 == 8 || i + 1 == 13 || i + 1 == 18 || i + 1 == 23) return std::nullopt;
    b[out++] = uint8_t(hi << 4 | lo);
    i += 2;
  }
  return Uuid{b};
}

static std::string format(const std::array<uint8_t, 16>& b, const char* hex) {
  std::string s;
  s.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 produce the 8-4-4-4-12 groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 0xF]);
  }
  return s;
}

std::string Uuid::text() const { return format(bytes_, "0123456789ABCDEF"); }
std::string Uuid::lowerText() const { return format(bytes_, "0123456789abcdef"); }

} // namespace ombrino
