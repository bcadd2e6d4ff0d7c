#pragma once
#include "platform/linux/MonitorDisplays.hpp"
#include "platform/linux/ScreenScaleProvider.hpp"

#include <memory>
#include <string>
#include <vector>

namespace ombrino {

class XcbConnection;

// Puts the primary monitor first (the flagged one, else the one at the root origin, else
// the first) and places every monitor in global display space. Offsets from the primary's
// top-left are divided by the smallest scale of the layout and sizes by the monitor's own
// (rounded as Qt rounds screen sizes), so monitors that do not overlap in pixels do not
// overlap in points and a uniformly scaled desktop stays seamless.
std::vector<Monitor> layoutMonitors(std::vector<Monitor> monitors);

// Displays from XCB RandR. Every call asks the server afresh; nothing is cached, so a
// monitor plugged in or out is seen at the next call.
class XcbDisplayServices final : public MonitorDisplays {
public:
  // connection may be null (no X server): then there are no displays.
  XcbDisplayServices(std::shared_ptr<XcbConnection> connection, std::shared_ptr<ScreenScaleProvider> scales);

  std::vector<Monitor> monitors() override;

  const std::shared_ptr<XcbConnection>& connection() const { return connection_; }

private:
  std::shared_ptr<XcbConnection> connection_;
  std::shared_ptr<ScreenScaleProvider> scales_;
};

} // namespace ombrino
