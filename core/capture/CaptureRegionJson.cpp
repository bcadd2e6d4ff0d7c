/*
 * Writes a region as compact JSON and reads it back. Any malformed or out-of-range input comes
 * back as no region rather than as an error.
 */
#include "core/capture/CaptureRegion.hpp"

#include "core/base/JsonDecode.hpp"

#include <nlohmann/json.hpp>

namespace ombrino {

std::string encodeRegion(const CaptureRegion& r) {
  // ordered_json keeps insertion order, so the output follows the field order the header
  // documents.
  nlohmann::ordered_json object;
  object["displayID"] = r.displayID;
  object["rect"] = {{r.rect.x, r.rect.y}, {r.rect.width, r.rect.height}};
  object["capturedScale"] = r.capturedScale;
  return object.dump();
}

std::optional<CaptureRegion> decodeRegion(std::string_view bytes) {
  try {
    auto v = JsonDecode::parseObject(bytes);
    int64_t id = JsonDecode::integer(v, "displayID");
    // A displayID must fit in uint32_t before it is narrowed; a negative or larger value gives no
    // region.
    if (id < 0 || id > int64_t(UINT32_MAX)) return std::nullopt;
    const auto& rect = JsonDecode::member(v, "rect");
    auto pair = [&](size_t i) {
      // The whole shape of rect is checked on every call, so a malformed rect throws before either
      // pair is read; the throw becomes nullopt below.
      if (!rect.is_array() || rect.size() != 2 || !rect[i].is_array() || rect[i].size() != 2 ||
          !rect[i][0].is_number() || !rect[i][1].is_number())
        throw JsonDecodeError("rect is not [[x, y], [width, height]]");
      return std::pair{rect[i][0].get<double>(), rect[i][1].get<double>()};
    };
    auto [x, y] = pair(0);
    auto [w, h] = pair(1);
    return CaptureRegion{uint32_t(id), Rect{x, y, w, h}, JsonDecode::number(v, "capturedScale")};
  } catch (const JsonDecodeError&) {
    return std::nullopt;
  }
}

} // namespace ombrino
