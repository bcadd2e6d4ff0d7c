#pragma once
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace ombrino {

// Thrown when stored JSON does not have the shape a record needs.
struct JsonDecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Strict readers: the wrong JSON kind fails instead of being converted.
namespace JsonDecode {
const nlohmann::json& member(const nlohmann::json& object, const char* key);
bool has(const nlohmann::json& object, const char* key); // present and not null
std::string text(const nlohmann::json& object, const char* key);
int64_t integer(const nlohmann::json& object, const char* key);
double number(const nlohmann::json& object, const char* key);
// Deeper nesting than this makes stored JSON damaged: none of ours comes near it, and
// the coder's recursive parts (dump, comparison, copies) would run out of stack on it.
inline constexpr int maxDepth = 64;
// Every JSON the program reads goes through here: a discarded value when the bytes are
// not JSON or nest deeper than maxDepth.
nlohmann::json parse(std::string_view bytes);
nlohmann::json parseObject(std::string_view bytes);
} // namespace JsonDecode

} // namespace ombrino
