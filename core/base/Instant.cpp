/*
 * Converts instants to and from the internet date-time text. iso8601 drops any fraction of a
 * second and writes UTC through the std::chrono civil calendar. parseIso8601 checks every fixed
 * position with the digits helper, applies a "Z" or a numeric offset, and refuses impossible
 * dates.
 */
#include "core/base/Instant.hpp"

#include <cstdio>

namespace ombrino {
namespace {

// Reads exactly `count` ASCII digits starting at `at`, and fails when the text is too short or any
// character is not a digit; `out` is left untouched on failure.
bool digits(std::string_view text, size_t at, size_t count, int& out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

} // namespace

Instant truncatedToSeconds(Instant instant) { return std::chrono::floor<std::chrono::seconds>(instant); }

std::string iso8601(Instant instant) {
  using namespace std::chrono;
  auto secs = floor<seconds>(instant);
  // Flooring, rather than truncating, keeps instants before 1970 on the right day, with a time of
  // day that is never negative.
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss hms{secs - days};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()));
  return buffer;
}

std::optional<Instant> parseIso8601(std::string_view text) {
  using namespace std::chrono;
  int y, mo, d, h, mi, s;
  // Once the size is at least 20, every index up to 19 is valid. "2025-03-01T08:15:30Z" is exactly
  // 20: nineteen characters of date and time plus one of zone.
  if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, h) || text[13] != ':' ||
      !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
    return std::nullopt;
  int offsetMinutes = 0;
  // A fraction such as ".5Z" lands here and falls to the final else, so it is refused.
  std::string_view zone = text.substr(19);
  if (zone == "Z" || zone == "z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
    // "+02:00" gives 120, and subtracting it below turns local time into UTC: 10:00+02:00 becomes
    // 08:00Z.
    offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // Allowing 60 seconds admits a leap second, which rolls over into second 00 of the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  auto t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - minutes{offsetMinutes};
  return Instant{duration_cast<Instant::duration>(t.time_since_epoch())};
}

} // namespace ombrino
