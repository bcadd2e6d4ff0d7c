/*
 * Encodes and decodes standard Base64 with padding. encode packs each three bytes into a 24-bit
 * group and emits four characters of six bits each. decode reverses this through a 256-entry table
 * built at compile time from the alphabet, in which every byte outside the alphabet maps to the
 * invalid marker.
 */
#include "core/base/Base64.hpp"

#include <array>
#include <cstdint>

namespace ombrino::Base64 {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> decodingTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& value : table) value = invalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[std::uint8_t(alphabet[i])] = std::uint8_t(i);
  return table;
}
constexpr auto sextets = decodingTable();

} // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  // Four characters per started group of three: 5 bytes give 4 * ((5 + 2) / 3) = 8 characters.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // A final group of 1 or 2 bytes is filled out with zero bits; n = 1 writes two characters plus
    // "==", and n = 2 writes three plus "=".
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (n > 1) group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    if (n > 2) group |= std::uint8_t(bytes[i + 2]);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += n > 1 ? alphabet[(group >> 6) & 63] : '=';
    out += n > 2 ? alphabet[group & 63] : '=';
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  // An empty text passes this length check and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Padding is counted only at the end; an '=' anywhere else is not in the table and fails, so
  // "====" is rejected.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be short: 2 or 3 significant characters yield 1 or 2 bytes, and the
    // pad positions add zero bits.
    const std::size_t digits = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint8_t value = 0;
      if (k < digits) {
        value = sextets[std::uint8_t(text[i + k])];
        if (value == invalid) return std::nullopt;
      }
      group = group << 6 | value;
    }
    out += char(group >> 16);
    if (digits > 2) out += char(group >> 8 & 0xFF);
    if (digits > 3) out += char(group & 0xFF);
  }
  return out;
}

} // namespace ombrino::Base64
