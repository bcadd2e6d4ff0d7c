#pragma once
#include <functional>
#include <string_view>

namespace ombrino {

// Reads one environment variable; null when it is not set (std::getenv fits).
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Whether the settings that Qt's device-pixel ratio follows on X11 could give any screen a
// ratio other than 1: QT_SCALE_FACTOR and QT_SCREEN_SCALE_FACTORS always, and unless
// QT_ENABLE_HIGHDPI_SCALING turns the platform's DPI off, QT_FONT_DPI, QT_USE_PHYSICAL_DPI
// and the Xft.dpi resource. Only then must the scales come from Qt; otherwise every screen
// has one pixel per point and Qt need not start. A value it cannot read as "no scaling"
// counts as scaling. xResources: the X server's resource database (RESOURCE_MANAGER).
bool scaleSettingsNeedQt(const EnvironmentLookup& environment, std::string_view xResources);

} // namespace ombrino
