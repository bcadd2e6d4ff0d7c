/*
 * Decodes the update feed and compares version texts. decodeAppcast reads the required version,
 * zipURL and sha256 keys and the optional notes, and refuses a zipURL without a scheme.
 * semverParts drops everything from the first hyphen, splits the rest on dots and reads up to
 * three whole numbers, which isNewer compares.
 */
#include "core/update/Appcast.hpp"

#include "core/base/JsonDecode.hpp"

#include <charconv>
#include <vector>

namespace ombrino {

bool isAbsoluteURL(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  // The whole text is scanned, scheme included, so a space or a control byte anywhere refuses it.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

Appcast decodeAppcast(std::string_view bytes) {
  auto object = JsonDecode::parseObject(bytes);
  Appcast appcast;
  appcast.version = JsonDecode::text(object, "version");
  appcast.zipURL = JsonDecode::text(object, "zipURL");
  if (!isAbsoluteURL(appcast.zipURL)) throw JsonDecodeError("zipURL is not a URL");
  appcast.sha256 = JsonDecode::text(object, "sha256");
  if (JsonDecode::has(object, "notes")) appcast.notes = JsonDecode::text(object, "notes");
  return appcast;
}

static std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Using <= lets the piece after the last separator be read, since start passes size only after
  // it; "1..2" gives "1" and "2" because empty pieces are dropped.
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// A whole decimal number, optionally with a leading "+"; anything else (or an
// overflow) counts as 0.
static int64_t wholeNumber(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  int64_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // from_chars accepts a leading minus, so value < 0 turns "-3" into 0, and "12a" fails the end
  // check and also gives 0.
  if (error != std::errc() || end != piece.data() + piece.size() || value < 0) return 0;
  return value;
}

std::array<int64_t, 3> semverParts(std::string_view version) {
  auto hyphenPieces = nonEmptyPieces(version, '-');
  // A leading hyphen produces no empty piece, so "-1.2" keeps "1.2" as its core; an empty version
  // stays empty and yields 0, 0, 0.
  std::string_view core = hyphenPieces.empty() ? version : hyphenPieces.front();
  auto dotPieces = nonEmptyPieces(core, '.');
  std::array<int64_t, 3> parts{0, 0, 0};
  for (size_t i = 0; i < dotPieces.size() && i < 3; ++i) parts[i] = wholeNumber(dotPieces[i]);
  return parts;
}

// std::array compares element by element: "1.10" gives 1,10,0 and is newer than "1.9" at 1,9,0,
// while "2.0" and "2.0.0-rc" are equal, so neither is newer.
bool isNewer(std::string_view a, std::string_view than) { return semverParts(a) > semverParts(than); }

} // namespace ombrino
