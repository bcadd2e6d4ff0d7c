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
nlohmann::json parseObject(std::string_view bytes);
} // namespace JsonDecode

} // namespace ombrino
