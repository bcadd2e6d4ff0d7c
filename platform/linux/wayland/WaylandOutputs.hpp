#pragma once
#include "platform/linux/MonitorDisplays.hpp"

#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_output;
struct wl_registry;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace ombrino {

// One connection to the compositor named by WAYLAND_DISPLAY, with every output bound and
// described (wl_output, xdg-output) and the other globals asked for bound too. Everything
// is released on destruction.
class WaylandOutputs {
public:
  struct Output {
    wl_output* output = nullptr;
    uint32_t version = 0;
    zxdg_output_v1* xdg = nullptr;
    std::string name, xdgName;
    int32_t x = 0, y = 0, width = 0, height = 0; // logical
    int32_t modeWidth = 0, modeHeight = 0;
    int32_t transform = 0;
    const std::string& outputName() const { return xdgName.empty() ? name : xdgName; }
  };

  // globals: interfaces to bind when offered, each at the lower of the offered version and
  // the one this program was built with.
  explicit WaylandOutputs(std::vector<const wl_interface*> globals = {});
  ~WaylandOutputs();
  WaylandOutputs(const WaylandOutputs&) = delete;
  WaylandOutputs& operator=(const WaylandOutputs&) = delete;

  // False when the compositor does not answer; there is nothing else then.
  bool connected() const { return display_ != nullptr; }
  wl_display* display() const { return display_; }
  // The bound global, or null when the compositor offers none.
  void* global(const wl_interface& interface) const;
  uint32_t globalVersion(const wl_interface& interface) const;
  const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }
  // The outputs as monitors, before layoutOutputs places them.
  std::vector<Monitor> unplacedMonitors() const;

private:
  struct Global {
    const wl_interface* interface;
    void* proxy = nullptr;
    uint32_t version = 0;
  };
  static void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  zxdg_output_manager_v1* xdgManager_ = nullptr;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<Global> globals_;
};

} // namespace ombrino
