/*
 * Decides from environment variables and the X resource text whether Qt could scale any screen.
 * The small parsers trim whitespace and accept a number only when it fills the whole string. An
 * unreadable value comes back empty, and the callers compare that with the neutral value, so it
 * counts as scaling.
 */
#include "platform/linux/ScaleSettings.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace ombrino {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::optional<double> number(std::string_view text) {
  std::string value(trimmed(text));
  if (value.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(value.c_str(), &end);
  // The whole trimmed text must be the number: "1.5x" or an out-of-range value gives nullopt, not
  // its leading part.
  if (errno != 0 || end != value.c_str() + value.size()) return std::nullopt;
  return v;
}

// Qt reads these as integers in any C base; anything else leaves its default.
std::optional<long> integer(const char* text) {
  if (!text) return std::nullopt;
  std::string value(trimmed(text));
  if (value.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  // Base 0 honours C prefixes: "0x10" reads as 16 and "010" as 8.
  long v = std::strtol(value.c_str(), &end, 0);
  if (errno != 0 || end != value.c_str() + value.size()) return std::nullopt;
  return v;
}

bool isSet(const char* value) { return value && !trimmed(value).empty(); }

// "2", "1;1.5" or "DP-1=1;HDMI-1=2": a factor per screen, by position or by name.
bool screenFactorsScale(std::string_view factors) {
  while (!factors.empty()) {
    auto end = factors.find(';');
    std::string_view entry = trimmed(factors.substr(0, end));
    factors = end == std::string_view::npos ? std::string_view{} : factors.substr(end + 1);
    if (entry.empty()) continue;
    auto equals = entry.rfind('=');
    // The factor is the text after the last '='. nullopt differs from 1.0, so an unreadable factor
    // counts as scaling; "DP-1=1;HDMI-1=2" returns true at its second entry.
    auto factor = number(equals == std::string_view::npos ? entry : entry.substr(equals + 1));
    if (factor != 1.0) return true;
  }
  return false;
}

// A line "Xft.dpi:\t120" of the resource database, as xrdb writes it.
bool xftDpiScales(std::string_view resources) {
  while (!resources.empty()) {
    auto end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    auto colon = line.find(':');
    if (colon != std::string_view::npos && trimmed(line.substr(0, colon)) == "Xft.dpi" &&
        number(line.substr(colon + 1)) != 96.0)
      return true;
  }
  return false;
}

} // namespace

bool scaleSettingsNeedQt(const EnvironmentLookup& environment, std::string_view xResources) {
  const char* globalFactor = environment("QT_SCALE_FACTOR");
  // Only a value equal to 1 is neutral: "1.0" passes, while "1.25" or "abc" returns true.
  if (isSet(globalFactor) && number(globalFactor) != 1.0) return true;
  if (const char* screenFactors = environment("QT_SCREEN_SCALE_FACTORS");
      screenFactors && screenFactorsScale(screenFactors))
    return true;

  auto enabled = integer(environment("QT_ENABLE_HIGHDPI_SCALING"));
  // An unreadable value such as "off" does not stop the checks below. The two factor variables
  // were checked first, so "0" here cannot hide them.
  if (enabled && *enabled <= 0) return false; // the platform's DPI is ignored
  const char* fontDpi = environment("QT_FONT_DPI");
  // Only 96, or 0 or less, is neutral: "120" or "abc" returns true.
  if (auto dpi = integer(fontDpi); isSet(fontDpi) && !(dpi && (*dpi == 96 || *dpi <= 0))) return true;
  const char* physical = environment("QT_USE_PHYSICAL_DPI");
  if (auto use = integer(physical); isSet(physical) && !(use && *use <= 0)) return true;
  return xftDpiScales(xResources);
}

} // namespace ombrino
