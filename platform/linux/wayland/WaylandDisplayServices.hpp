#pragma once
#include "platform/linux/MonitorDisplays.hpp"

#include <string_view>

namespace ombrino {

// Displays from the compositor's outputs: names, positions and sizes in the compositor's
// logical space (xdg-output), which is global display space in points once moved to the
// primary's corner, and each output's current mode in pixels. Wayland has no primary
// display: the output at the layout's origin stands in for it, else the first one.
// Every call connects anew, so an output plugged in or out is seen at the next call.
class WaylandDisplayServices final : public MonitorDisplays {
public:
  std::vector<Monitor> monitors() override;
};

// Whether the compositor named by WAYLAND_DISPLAY accepts a connection: Qt aborts the
// process when it cannot connect, so this is asked first.
bool waylandCompositorAnswers();

// Display ids are stable across restarts: a 32-bit hash of the output's connector name
// (never 0), as an X output id is stable for its connector.
uint32_t waylandDisplayID(std::string_view outputName);

// Places outputs (name, native = logical position and pixel size, frame size = logical
// size) in global display space, primary first, scale and mode from pixels per point.
std::vector<Monitor> layoutOutputs(std::vector<Monitor> outputs);

} // namespace ombrino
