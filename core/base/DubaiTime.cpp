#include "core/base/DubaiTime.hpp"

#include <date/tz.h>

#include <cstdio>

namespace ombrino {

// The en_GB abbreviations as users know them ("Sep", not the newer locale data's "Sept").
static constexpr const char* monthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct LockedDateFormatter::Formatter {
  std::string pattern;
  const date::time_zone* zone;

  // A run of one repeated letter is one field, and its length sets the zero-padded width:
  // "yyyyMMdd-HHmmss" at 12:00:00 on 1 Sep 2026 gives "20260901-120000".
  std::string format(Instant instant) const {
    auto local = zone->to_local(std::chrono::floor<std::chrono::seconds>(instant));
    auto day = date::floor<date::days>(local);
    date::year_month_day ymd{day};
    date::hh_mm_ss hms{local - day};
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
      char c = pattern[i];
      // A quote with no closing quote takes the rest of the pattern literally.
      if (c == '\'') { // quoted literal; '' is a single quote
        size_t end = pattern.find('\'', i + 1);
        if (end == std::string::npos) end = pattern.size();
        out += end == i + 1 ? "'" : pattern.substr(i + 1, end - i - 1);
        i = end + 1;
        continue;
      }
      size_t run = 1;
      while (i + run < pattern.size() && pattern[i + run] == c) ++run;
      auto number = [&](long value, size_t width) {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "%0*ld", int(width), value);
        out += buffer;
      };
      switch (c) {
      // "yy" asks for width 2, but %0*ld pads and never truncates, so 2026 still prints as 2026.
      case 'y': number(int(ymd.year()), run == 2 ? 2 : run); break;
      case 'M':
        // Three or more M pick the abbreviation, so MMM and MMMM both give "Sep".
        if (run >= 3)
          out += monthAbbreviations[unsigned(ymd.month()) - 1];
        else
          number(unsigned(ymd.month()), run);
        break;
      case 'd': number(unsigned(ymd.day()), run); break;
      // Hours run from 0 to 23, taken from the time elapsed since local midnight.
      case 'H': number(hms.hours().count(), run); break;
      case 'm': number(hms.minutes().count(), run); break;
      case 's': number(hms.seconds().count(), run); break;
      // Any other character, such as a space, comma or colon, is copied as many times as it
      // repeats.
      default: out.append(run, c);
      }
      i += run;
    }
    return out;
  }
};

LockedDateFormatter::LockedDateFormatter(std::string dateFormat)
    : formatter_(std::make_unique<Formatter>(Formatter{std::move(dateFormat), date::locate_zone("Asia/Dubai")})) {}

LockedDateFormatter::~LockedDateFormatter() = default;

std::string LockedDateFormatter::string(Instant instant) {
  std::lock_guard guard(lock_);
  return formatter_->format(instant);
}

namespace DubaiTime {

std::string stamp(Instant instant) {
  // A function-local static is initialised once, and this is thread-safe; the mutex in string
  // serialises concurrent callers of the same kind of stamp.
  static LockedDateFormatter formatter("d MMM yyyy, HH:mm 'Dubai'");
  return formatter.string(instant);
}

std::string fileStamp(Instant instant) {
  static LockedDateFormatter formatter("yyyyMMdd-HHmmss");
  return formatter.string(instant);
}

std::string checkTime(Instant instant) {
  static LockedDateFormatter formatter("HH:mm 'Dubai'");
  return formatter.string(instant);
}

} // namespace DubaiTime
} // namespace ombrino
