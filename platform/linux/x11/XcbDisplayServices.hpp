#pragma once
#include "core/ports/DisplayServices.hpp"
#include "platform/linux/ScreenScaleProvider.hpp"

#include <memory>
#include <string>
#include <vector>

namespace ombrino {

class XcbConnection;

// One monitor of the X screen.
struct XMonitor {
  uint32_t displayID = 0; // first RandR output id; the name atom for a monitor without outputs
  std::string name;       // RandR monitor name
  std::string outputName; // its first output's name, empty without outputs
  Rect native;            // X root pixels
  bool primary = false;
  double scale = 1.0;
  // Filled in by layoutMonitors:
  Rect frame; // global display space, points
  DisplayMode mode;
};

// Puts the primary monitor first (the flagged one, else the one at the root origin, else
// the first) and places every monitor in global display space. Offsets from the primary's
// top-left are divided by the smallest scale of the layout and sizes by the monitor's own
// (rounded as Qt rounds screen sizes), so monitors that do not overlap in pixels do not
// overlap in points and a uniformly scaled desktop stays seamless.
std::vector<XMonitor> layoutMonitors(std::vector<XMonitor> monitors);

// Displays from XCB RandR. Every call asks the server afresh; nothing is cached, so a
// monitor plugged in or out is seen at the next call.
class XcbDisplayServices final : public DisplayServices {
public:
  // connection may be null (no X server): then there are no displays.
  XcbDisplayServices(std::shared_ptr<XcbConnection> connection, std::shared_ptr<ScreenScaleProvider> scales);

  std::vector<XMonitor> monitors();

  std::vector<Screen> screens() override;
  uint32_t mainDisplayID() override;
  bool isActive(uint32_t displayID) override;
  std::optional<Rect> bounds(uint32_t displayID) override;
  std::optional<DisplayMode> displayMode(uint32_t displayID) override;

  const std::shared_ptr<XcbConnection>& connection() const { return connection_; }

private:
  std::optional<XMonitor> monitor(uint32_t displayID);
  std::shared_ptr<XcbConnection> connection_;
  std::shared_ptr<ScreenScaleProvider> scales_;
};

} // namespace ombrino
