/*
 * Reads typed members out of parsed JSON and parses bytes under a depth limit. A member that is
 * absent, null or of the wrong kind throws JsonDecodeError naming the key. member is the shared
 * lookup behind text, integer and number. parse is the single way into the library parser, and
 * parseObject wraps it so that it throws instead of returning a discarded value.
 */
#include "core/base/JsonDecode.hpp"

#include <limits>

namespace ombrino::JsonDecode {

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) throw JsonDecodeError("expected an object");
  auto it = object.find(key);
  // A null member counts as missing, the same rule that has applies.
  if (it == object.end() || it->is_null()) throw JsonDecodeError(std::string("missing key ") + key);
  return *it;
}

bool has(const nlohmann::json& object, const char* key) {
  // On a value that is not an object, find returns end, so has gives false instead of throwing.
  auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

std::string text(const nlohmann::json& object, const char* key) {
  const auto& v = member(object, key);
  if (!v.is_string()) throw JsonDecodeError(std::string(key) + " is not a string");
  return v.get<std::string>();
}

int64_t integer(const nlohmann::json& object, const char* key) {
  const auto& v = member(object, key);
  if (!v.is_number_integer()) throw JsonDecodeError(std::string(key) + " is not an integer");
  // The parser keeps integers above the signed range as unsigned; converting them would wrap.
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
    throw JsonDecodeError(std::string(key) + " is out of range");
  return v.get<int64_t>();
}

double number(const nlohmann::json& object, const char* key) {
  const auto& v = member(object, key);
  if (!v.is_number()) throw JsonDecodeError(std::string(key) + " is not a number");
  // An integer member passes is_number and converts, so 3 reads as 3.0.
  return v.get<double>();
}

nlohmann::json parse(std::string_view bytes) {
  bool tooDeep = false;
  // A container past the limit is discarded as it starts, so the tree built stays shallow.
  auto value = nlohmann::json::parse(
      bytes.begin(), bytes.end(),
      [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // Once any object or array opens at maxDepth or deeper, tooDeep stays set, and every later
        // callback returns false and discards what it sees.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maxDepth)
          tooDeep = true;
        return !tooDeep;
      },
      /*allow_exceptions=*/false);
  // Rejecting only the deep container would leave a parent with that element dropped; the flag
  // discards the whole result instead.
  if (tooDeep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

nlohmann::json parseObject(std::string_view bytes) {
  auto value = parse(bytes);
  if (value.is_discarded()) throw JsonDecodeError("not JSON");
  if (!value.is_object()) throw JsonDecodeError("expected an object");
  return value;
}

} // namespace ombrino::JsonDecode
