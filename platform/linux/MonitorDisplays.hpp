#pragma once
#include "core/ports/DisplayServices.hpp"

#include <string>
#include <vector>

namespace ombrino {

// One monitor as the display session reports it.
struct Monitor {
  uint32_t displayID = 0; // X: first RandR output id (the name atom without outputs); Wayland: from the output name
  std::string name;       // X: RandR monitor name; Wayland: the output name
  std::string outputName; // X: its first output's name, empty without outputs; Wayland: the output name
  Rect native;            // X: root pixels; Wayland: the compositor's layout position and the size in pixels
  bool primary = false;
  double scale = 1.0;
  Rect frame; // global display space, points
  DisplayMode mode;
};

// The display services of a session, told by its list of monitors (primary first), which
// the command line, the picker and the portal's screenshot also read.
class MonitorDisplays : public DisplayServices {
public:
  virtual std::vector<Monitor> monitors() = 0;

  std::vector<Screen> screens() final;
  uint32_t mainDisplayID() final;
  bool isActive(uint32_t displayID) final;
  std::optional<Rect> bounds(uint32_t displayID) final;
  std::optional<DisplayMode> displayMode(uint32_t displayID) final;

private:
  std::optional<Monitor> monitor(uint32_t displayID);
};

} // namespace ombrino
