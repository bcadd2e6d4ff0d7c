/*
 * Builds the monitor list from RandR 1.5 monitors, or from the whole root window when there are
 * none. It then asks the scale provider for each monitor's scale and places the monitors with
 * layoutMonitors. Every call sends fresh requests, and atomName and outputName add a round trip
 * per monitor.
 */
#include "platform/linux/x11/XcbDisplayServices.hpp"

#include "platform/linux/x11/XcbConnection.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ombrino {

namespace {

// XCB replies are malloc'd; reply() wraps one so free runs on every path, and a null reply stays
// null.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> reply(T* r) {
  return Reply<T>(r, std::free);
}

std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
  auto r = reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!r) return {};
  return std::string(xcb_get_atom_name_name(r.get()), size_t(xcb_get_atom_name_name_length(r.get())));
}

std::string outputName(xcb_connection_t* c, xcb_randr_output_t output) {
  auto r = reply(xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
  if (!r) return {};
  return std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(r.get())),
                     size_t(xcb_randr_get_output_info_name_length(r.get())));
}

bool hasMonitors(xcb_connection_t* c) {
  const auto* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (!ext || !ext->present) return false;
  // GetMonitors exists only from RandR 1.5, so an answer of 1.4 or lower means no RandR monitors
  // and the root fallback is used.
  auto version = reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  return version && (version->major_version > 1 || version->minor_version >= 5);
}

} // namespace

std::vector<Monitor> layoutMonitors(std::vector<Monitor> monitors) {
  if (monitors.empty()) return monitors;
  auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  if (primary == monitors.end())
    primary = std::find_if(monitors.begin(), monitors.end(),
                           [](const Monitor& m) { return m.native.x == 0 && m.native.y == 0; });
  if (primary == monitors.end()) primary = monitors.begin();
  // rotate moves the primary to the front and shifts the monitors before it back by one; those
  // after it keep their places, e.g. [A, B, P, C] becomes [P, A, B, C].
  std::rotate(monitors.begin(), primary, primary + 1);

  double smallest = 0;
  for (auto& m : monitors) {
    // Zero, negative, NaN or infinite scales count as 1, so the divisions below never divide by
    // zero or spread NaN.
    if (!(m.scale > 0) || !std::isfinite(m.scale)) m.scale = 1.0;
    smallest = smallest == 0 ? m.scale : std::min(smallest, m.scale);
  }
  // Example: two monitors at scale 2, each 2560 pixels wide, at x 0 and x 2560. smallest is 2, so
  // the second gets frame x 1280, exactly where the first one's 1280-point width ends.
  const Rect origin = monitors.front().native;
  for (auto& m : monitors) {
    double width = std::round(m.native.width / m.scale), height = std::round(m.native.height / m.scale);
    m.frame = Rect{(m.native.x - origin.x) / smallest, (m.native.y - origin.y) / smallest, width, height};
    // 2560 native pixels at scale 2 give width 1280 and pixelWidth 2560; the grabber derives its
    // point-to-pixel ratio from this pair.
    m.mode = DisplayMode{int64_t(width), int64_t(m.native.width)};
  }
  return monitors;
}

XcbDisplayServices::XcbDisplayServices(std::shared_ptr<XcbConnection> connection,
                                       std::shared_ptr<ScreenScaleProvider> scales)
    : connection_(std::move(connection)), scales_(scales ? std::move(scales) : std::make_shared<UnitScreenScale>()) {}

std::vector<Monitor> XcbDisplayServices::monitors() {
  std::vector<Monitor> found;
  if (!connection_ || connection_->isBroken()) return found;
  xcb_connection_t* c = connection_->get();
  xcb_screen_t* screen = connection_->screen();

  if (hasMonitors(c)) {
    auto r = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
    if (r) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        // Zero-size monitors are skipped so no empty frame reaches layoutMonitors.
        if (info->width == 0 || info->height == 0) continue;
        Monitor m;
        m.name = atomName(c, info->name);
        m.native = Rect{double(info->x), double(info->y), double(info->width), double(info->height)};
        m.primary = info->primary != 0;
        if (info->nOutput > 0) {
          // The first output supplies the display ID and the output name; a monitor without
          // outputs uses its name atom as ID and has no output name.
          xcb_randr_output_t first = xcb_randr_monitor_info_outputs(info)[0];
          m.displayID = first;
          m.outputName = outputName(c, first);
        } else {
          m.displayID = info->name;
        }
        found.push_back(std::move(m));
      }
    }
  }
  // Without RandR monitors the whole root is the one display.
  if (found.empty()) {
    Monitor m;
    m.displayID = screen->root;
    m.name = "root";
    m.native = Rect{0, 0, double(screen->width_in_pixels), double(screen->height_in_pixels)};
    m.primary = true;
    found.push_back(m);
  }
  // Scales must be set before layout, because layoutMonitors divides offsets and sizes by them.
  for (auto& m : found) m.scale = scales_->scaleFor(m.name, m.outputName, m.native, m.primary);
  return layoutMonitors(std::move(found));
}

} // namespace ombrino
