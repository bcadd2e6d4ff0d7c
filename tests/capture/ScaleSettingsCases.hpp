#pragma once
// Settings a desktop session may carry, and whether Qt must start to read the scales they
// give. Shared by the table test of the predicate and the test that asks Qt itself.
#include <map>
#include <sstream>
#include <string>

namespace ombrino::test {

struct ScaleSettingsCase {
  const char* environment; // NAME=value pairs separated by spaces
  const char* resources;   // the X resource database, as xrdb writes it
  bool needsQt;
};

inline constexpr ScaleSettingsCase scaleSettingsCases[] = {
    {"", "", false},
    {"QT_SCALE_FACTOR=1", "", false},
    {"QT_SCALE_FACTOR=", "", false},
    {"QT_SCALE_FACTOR=2", "", true},
    {"QT_SCALE_FACTOR=0.5", "", true},
    {"QT_SCALE_FACTOR=large", "", true}, // unreadable counts as scaling
    {"QT_SCREEN_SCALE_FACTORS=2", "", true},
    {"QT_SCREEN_SCALE_FACTORS=screen=1.5", "", true},
    {"QT_SCREEN_SCALE_FACTORS=1;1.25", "", true},
    {"QT_SCREEN_SCALE_FACTORS=screen=1;HDMI-1=1;", "", false}, // a session at 100 %
    {"QT_SCREEN_SCALE_FACTORS=", "", false},
    {"", "Xft.dpi:\t96\n", false},
    {"", "Xft.dpi:\t192\n", true},
    {"", "Xcursor.size:\t24\nXft.dpi:\t120\nXft.antialias:\t1\n", true},
    {"", "Xft.dpi:\t100.5\n", true},
    {"", "Xft.antialias:\t1\n*dpi:\t192\n", false}, // Qt reads Xft.dpi only
    {"QT_ENABLE_HIGHDPI_SCALING=0", "Xft.dpi:\t192\n", false},
    {"QT_ENABLE_HIGHDPI_SCALING=1", "Xft.dpi:\t192\n", true},
    {"QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=2", "Xft.dpi:\t192\n", true},
    {"QT_ENABLE_HIGHDPI_SCALING=0 QT_SCREEN_SCALE_FACTORS=2", "", true},
    {"QT_FONT_DPI=192", "", true},
    {"QT_FONT_DPI=96", "Xft.dpi:\t96\n", false},
    {"QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=192", "", false},
    {"QT_USE_PHYSICAL_DPI=1", "", true},
    {"QT_USE_PHYSICAL_DPI=0", "", false},
    {"QT_SCALE_FACTOR_ROUNDING_POLICY=Round QT_DPI_ADJUSTMENT_POLICY=AdjustDpi", "", false},
    {"QT_DEVICE_PIXEL_RATIO=2 QT_AUTO_SCREEN_SCALE_FACTOR=1", "", false}, // Qt 5's, ignored since
};

// A case's environment, readable like the process's own.
class CaseEnvironment {
public:
  explicit CaseEnvironment(const ScaleSettingsCase& c) {
    std::istringstream pairs(c.environment);
    for (std::string pair; pairs >> pair;) {
      auto equals = pair.find('=');
      values_[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
  }
  const char* operator()(const char* name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : it->second.c_str();
  }
  const std::map<std::string, std::string>& values() const { return values_; }

private:
  std::map<std::string, std::string> values_;
};

} // namespace ombrino::test
