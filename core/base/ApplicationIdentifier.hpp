#pragma once
#include <string>
#include <string_view>

namespace ombrino {

// Prefixes every defaults key, names the log subsystem and is the bundle id updates must carry.
inline constexpr std::string_view applicationIdentifier = "com.plovik.ombrino";

inline std::string defaultsKey(std::string_view suffix) {
  return std::string(applicationIdentifier) + std::string(suffix);
}

} // namespace ombrino
