#include "core/base/JsonDecode.hpp"
#include "core/update/Appcast.hpp"

#include <cstddef>
#include <cstdint>

// A feed either decodes into a record with an absolute zipURL or is refused with
// JsonDecodeError; version comparison is a strict order on whatever text it holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto appcast = ombrino::decodeAppcast(text);
    if (!ombrino::isAbsoluteURL(appcast.zipURL)) __builtin_trap();
    if (ombrino::isNewer(appcast.version, appcast.version)) __builtin_trap();
  } catch (const ombrino::JsonDecodeError&) {}
  auto half = text.substr(0, size / 2), rest = text.substr(size / 2);
  if (ombrino::isNewer(half, rest) && ombrino::isNewer(rest, half)) __builtin_trap();
  for (auto part : ombrino::semverParts(text)) {
    if (part < 0) __builtin_trap();
  }
  return 0;
}
