#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ombrino {

using Instant = std::chrono::system_clock::time_point;

// ISO 8601 internet date-time in UTC with whole seconds, e.g. 2025-03-01T08:15:30Z.
std::string iso8601(Instant instant);
// Accepts the internet date-time form with "Z" or a numeric offset, without fractions.
std::optional<Instant> parseIso8601(std::string_view text);

Instant truncatedToSeconds(Instant instant);

} // namespace ombrino
