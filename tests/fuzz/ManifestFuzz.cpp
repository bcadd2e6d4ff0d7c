/*
 * Fuzzes the manifest round trip: a decoded session is encoded and decoded again, and its id and
 * capture count must survive; input refused with JsonDecodeError is ignored.
 */
#include "core/base/JsonDecode.hpp"
#include "core/spool/CaptureSession.hpp"

#include <cstddef>
#include <cstdint>

// A decoded manifest must encode and decode back to itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto session = ombrino::decodeManifest({reinterpret_cast<const char*>(data), size});
    auto again = ombrino::decodeManifest(ombrino::encodeManifest(session));
    if (again.id != session.id || again.captures.size() != session.captures.size()) __builtin_trap();
  } catch (const ombrino::JsonDecodeError&) {}
  return 0;
}
