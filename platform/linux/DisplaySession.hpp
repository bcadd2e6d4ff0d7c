#pragma once
#include <cstdlib>

namespace ombrino {

// The session's display system, chosen once: Wayland when the session names a Wayland
// display, else X11. Both adapter sets are built; the choice is made at run time.
inline bool isWaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display && *display;
}

} // namespace ombrino
