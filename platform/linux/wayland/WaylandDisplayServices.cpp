/*
 * Probes the compositor, gives outputs stable ids and lays them out as monitors. monitors() reads
 * a fresh WaylandOutputs on each call, and layoutOutputs places what it finds.
 */
#include "platform/linux/wayland/WaylandDisplayServices.hpp"

#include "platform/linux/wayland/WaylandOutputs.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace ombrino {

bool waylandCompositorAnswers() {
  wl_display* display = wl_display_connect(nullptr);
  if (display) wl_display_disconnect(display);
  // Only the ability to connect is tested; the connection is closed at once.
  return display != nullptr;
}

uint32_t waylandDisplayID(std::string_view outputName) {
  uint32_t hash = 2166136261u; // FNV-1a
  for (unsigned char c : outputName) hash = (hash ^ c) * 16777619u;
  // A hash of 0 becomes 1, so no id is 0.
  return hash == 0 ? 1 : hash;
}

std::vector<Monitor> layoutOutputs(std::vector<Monitor> outputs) {
  if (outputs.empty()) return outputs;
  auto primary =
      std::find_if(outputs.begin(), outputs.end(), [](const Monitor& m) { return m.native.x == 0 && m.native.y == 0; });
  if (primary == outputs.end()) primary = outputs.begin();
  // Moves the primary to the front and keeps the others in order: with A at 1920,0 and B at 0,0,
  // the list becomes B, A.
  std::rotate(outputs.begin(), primary, primary + 1);
  outputs.front().primary = true;
  const Rect origin = outputs.front().native;
  for (auto& m : outputs) {
    // The logical size is read before frame is replaced. Scale is pixels per point, so 2880 pixels
    // over 1920 points gives 1.5.
    double width = m.frame.width, height = m.frame.height;
    m.scale = width > 0 ? m.native.width / width : 1.0;
    m.frame = Rect{m.native.x - origin.x, m.native.y - origin.y, width, height};
    m.mode = DisplayMode{int64_t(std::llround(width)), int64_t(std::llround(m.native.width))};
  }
  return outputs;
}

std::vector<Monitor> WaylandDisplayServices::monitors() {
  WaylandOutputs outputs;
  return layoutOutputs(outputs.unplacedMonitors());
}

} // namespace ombrino
