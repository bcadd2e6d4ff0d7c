/*
 * Connects to the compositor, binds each wl_output, the xdg-output manager and any globals the
 * caller asks for, and gathers each output's mode, transform, name and logical place. The
 * constructor does all the talking in two round trips. The first delivers the registry and binds;
 * the second delivers the events of the bound outputs and of the xdg outputs requested between the
 * two. Listeners write straight into each Output, which the object owns until its destructor
 * releases the proxies and disconnects.
 */
#include "platform/linux/wayland/WaylandOutputs.hpp"

#include "platform/linux/wayland/WaylandDisplayServices.hpp"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace ombrino {

namespace {

using Output = WaylandOutputs::Output;

const wl_output_listener outputListener = {
    .geometry = [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                   int32_t transform) { static_cast<Output*>(data)->transform = transform; },
    .mode =
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
          // Only the current mode counts; any other mode the output lists leaves the size alone.
          if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
          auto* o = static_cast<Output*>(data);
          o->modeWidth = width;
          o->modeHeight = height;
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void*, wl_output*, int32_t) {},
    .name = [](void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name; },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener xdgListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
          auto* o = static_cast<Output*>(data);
          o->x = x;
          o->y = y;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
          auto* o = static_cast<Output*>(data);
          o->width = width;
          o->height = height;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*, const char* name) { static_cast<Output*>(data)->xdgName = name; },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

} // namespace

void WaylandOutputs::announce(void* data, wl_registry* registry, uint32_t name, const char* interface,
                              uint32_t version) {
  auto* self = static_cast<WaylandOutputs*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto o = std::make_unique<Output>();
    // Capped at version 4, the highest the listener handles, including its name and description
    // events.
    o->version = std::min(version, 4u);
    o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, o->version));
    wl_output_add_listener(o->output, &outputListener, o.get());
    self->outputs_.push_back(std::move(o));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
    self->xdgManager_ = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
  } else {
    // Each requested global is bound once, at its first announcement. The version is the lower of
    // the compositor's and the one the client library was built with.
    for (auto& g : self->globals_)
      if (!g.proxy && std::strcmp(interface, g.interface->name) == 0) {
        g.version = std::min(version, uint32_t(g.interface->version));
        g.proxy = wl_registry_bind(registry, name, g.interface, g.version);
      }
  }
}

WaylandOutputs::WaylandOutputs(std::vector<const wl_interface*> globals) : display_(wl_display_connect(nullptr)) {
  // Without a connection nothing is bound, so global() returns null and globalVersion returns 0
  // for every interface.
  if (!display_) return;
  for (const auto* interface : globals) globals_.push_back({interface});
  static const wl_registry_listener registryListener = {
      .global = &WaylandOutputs::announce,
      .global_remove = [](void*, wl_registry*, uint32_t) {},
  };
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // The first round trip delivers the globals so that announce binds them; xdg outputs can be
  // requested only after that.
  wl_display_roundtrip(display_);
  if (xdgManager_)
    for (auto& o : outputs_) {
      o->xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager_, o->output);
      zxdg_output_v1_add_listener(o->xdg, &xdgListener, o.get());
    }
  // The second round trip brings the events of the newly bound outputs and their xdg outputs.
  wl_display_roundtrip(display_);
}

WaylandOutputs::~WaylandOutputs() {
  if (!display_) return;
  for (auto& o : outputs_) {
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    // Release tells the compositor the output is no longer used. Below the version that has it,
    // only the client-side proxy can be destroyed.
    if (o->version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(o->output);
    else
      wl_output_destroy(o->output);
  }
  if (xdgManager_) zxdg_output_manager_v1_destroy(xdgManager_);
  for (auto& g : globals_)
    if (g.proxy) wl_proxy_destroy(static_cast<wl_proxy*>(g.proxy));
  wl_registry_destroy(registry_);
  // Disconnecting releases the rest on the compositor's side: no round trip to wait for.
  wl_display_disconnect(display_);
}

// Matches by the interface's address, so only the interfaces passed to the constructor are ever
// found.
void* WaylandOutputs::global(const wl_interface& interface) const {
  for (const auto& g : globals_)
    if (g.interface == &interface) return g.proxy;
  return nullptr;
}

uint32_t WaylandOutputs::globalVersion(const wl_interface& interface) const {
  for (const auto& g : globals_)
    if (g.interface == &interface) return g.version;
  return 0;
}

std::vector<Monitor> WaylandOutputs::unplacedMonitors() const {
  std::vector<Monitor> found;
  for (const auto& o : outputs_) {
    // A rotated output's mode is given before the rotation.
    bool sideways = o->transform % 2 == 1;
    int32_t pixelWidth = sideways ? o->modeHeight : o->modeWidth;
    int32_t pixelHeight = sideways ? o->modeWidth : o->modeHeight;
    // Without xdg-output the logical size is unknown: one pixel per point.
    int32_t width = xdgManager_ ? o->width : pixelWidth, height = xdgManager_ ? o->height : pixelHeight;
    // Outputs that lack a current mode or a logical size are left out.
    if (width > 0 && height > 0 && pixelWidth > 0) {
      Monitor m;
      m.name = m.outputName = o->outputName();
      m.displayID = waylandDisplayID(m.name);
      // native holds the logical position with the pixel size, and frame only the logical size;
      // layoutOutputs then places them.
      m.native = Rect{double(o->x), double(o->y), double(pixelWidth), double(pixelHeight)};
      m.frame = Rect{0, 0, double(width), double(height)};
      found.push_back(std::move(m));
    }
  }
  return found;
}

} // namespace ombrino
