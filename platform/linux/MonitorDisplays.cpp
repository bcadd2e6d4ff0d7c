/*
 * Answers every display query from the subclass's monitors(), fetched anew on each call, with the
 * first monitor as the primary; lookups by id take the first matching monitor.
 */
#include "platform/linux/MonitorDisplays.hpp"

namespace ombrino {

std::optional<Monitor> MonitorDisplays::monitor(uint32_t displayID) {
  for (auto& m : monitors())
    if (m.displayID == displayID) return m;
  return std::nullopt;
}

std::vector<Screen> MonitorDisplays::screens() {
  std::vector<Screen> out;
  auto list = monitors();
  if (list.empty()) return out;
  double primaryHeight = list.front().frame.height;
  for (const auto& m : list) {
    Rect f = m.frame;
    // Frames flip to a bottom-left origin from the primary's height: with primary height 1080, a
    // monitor at y 1080 of height 1080 gets y -1080.
    out.push_back(Screen{Rect{f.x, primaryHeight - f.y - f.height, f.width, f.height}, m.scale, m.displayID});
  }
  return out;
}

uint32_t MonitorDisplays::mainDisplayID() {
  auto list = monitors();
  // 0 stands for having no monitor at all.
  return list.empty() ? 0 : list.front().displayID;
}

bool MonitorDisplays::isActive(uint32_t displayID) { return monitor(displayID).has_value(); }

std::optional<Rect> MonitorDisplays::bounds(uint32_t displayID) {
  auto m = monitor(displayID);
  if (!m) return std::nullopt;
  return m->frame;
}

std::optional<DisplayMode> MonitorDisplays::displayMode(uint32_t displayID) {
  auto m = monitor(displayID);
  if (!m) return std::nullopt;
  return m->mode;
}

} // namespace ombrino
