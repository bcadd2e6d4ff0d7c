#pragma once
#include "core/base/Instant.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ombrino {

// A formatter for the Gregorian calendar, en_GB month names and the Asia/Dubai zone,
// configured once; formatting runs under its own lock.
class LockedDateFormatter {
public:
  explicit LockedDateFormatter(std::string dateFormat);
  ~LockedDateFormatter();
  std::string string(Instant instant);

private:
  struct Formatter;
  std::mutex lock_;
  std::unique_ptr<Formatter> formatter_;
};

// Every time shown or written, in Dubai time whatever the machine's zone or locale.
namespace DubaiTime {
std::string stamp(Instant instant);     // "1 Sep 2026, 12:00 Dubai"
std::string fileStamp(Instant instant); // "20260901-120000"
std::string checkTime(Instant instant); // "12:00 Dubai"
} // namespace DubaiTime

} // namespace ombrino
