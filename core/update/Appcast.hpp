#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrino {

// The update feed: one JSON object. Unknown keys are ignored.
struct Appcast {
  std::string version;
  std::string zipURL; // absolute URL: normally https, a file URL is read from disk
  std::string sha256; // hexadecimal, either case, surrounding white space allowed
  std::string notes;  // empty when the feed gives none
};

// Throws JsonDecodeError when a required key is missing, has the wrong type, or
// zipURL is not an absolute URL.
Appcast decodeAppcast(std::string_view bytes);

// scheme ":" rest, with an RFC 3986 scheme and no white space or control characters.
bool isAbsoluteURL(std::string_view text);

// Three integers from a version text: "1.5.0-beta" -> 1, 5, 0; "rc1.2" -> 0, 2, 0.
std::array<int64_t, 3> semverParts(std::string_view version);
// True exactly when a is greater than b at the first differing component.
bool isNewer(std::string_view a, std::string_view than);

} // namespace ombrino
