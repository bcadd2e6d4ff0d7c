#include "platform/linux/wayland/WaylandDisplayServices.hpp"

#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace ombrino {

namespace {

struct Output {
  wl_output* output = nullptr;
  uint32_t version = 0;
  zxdg_output_v1* xdg = nullptr;
  std::string name, xdgName;
  int32_t x = 0, y = 0, width = 0, height = 0; // logical
  int32_t modeWidth = 0, modeHeight = 0;
  int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
};

struct Registry {
  std::vector<std::unique_ptr<Output>> outputs;
  zxdg_output_manager_v1* manager = nullptr;
};

const wl_output_listener outputListener = {
    .geometry = [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                   int32_t transform) { static_cast<Output*>(data)->transform = transform; },
    .mode =
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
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

const wl_registry_listener registryListener = {
    .global =
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
          auto* r = static_cast<Registry*>(data);
          if (std::strcmp(interface, wl_output_interface.name) == 0) {
            auto o = std::make_unique<Output>();
            o->version = std::min(version, 4u);
            o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, o->version));
            wl_output_add_listener(o->output, &outputListener, o.get());
            r->outputs.push_back(std::move(o));
          } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
            r->manager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
          }
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

struct Connection {
  wl_display* display = wl_display_connect(nullptr);
  ~Connection() {
    if (display) wl_display_disconnect(display);
  }
};

} // namespace

bool waylandCompositorAnswers() { return Connection().display != nullptr; }

uint32_t waylandDisplayID(std::string_view outputName) {
  uint32_t hash = 2166136261u; // FNV-1a
  for (unsigned char c : outputName) hash = (hash ^ c) * 16777619u;
  return hash == 0 ? 1 : hash;
}

std::vector<Monitor> layoutOutputs(std::vector<Monitor> outputs) {
  if (outputs.empty()) return outputs;
  auto primary =
      std::find_if(outputs.begin(), outputs.end(), [](const Monitor& m) { return m.native.x == 0 && m.native.y == 0; });
  if (primary == outputs.end()) primary = outputs.begin();
  std::rotate(outputs.begin(), primary, primary + 1);
  outputs.front().primary = true;
  const Rect origin = outputs.front().native;
  for (auto& m : outputs) {
    double width = m.frame.width, height = m.frame.height;
    m.scale = width > 0 ? m.native.width / width : 1.0;
    m.frame = Rect{m.native.x - origin.x, m.native.y - origin.y, width, height};
    m.mode = DisplayMode{int64_t(std::llround(width)), int64_t(std::llround(m.native.width))};
  }
  return outputs;
}

std::vector<Monitor> WaylandDisplayServices::monitors() {
  Connection connection;
  if (!connection.display) return {};
  Registry registry;
  wl_registry* globals = wl_display_get_registry(connection.display);
  wl_registry_add_listener(globals, &registryListener, &registry);
  wl_display_roundtrip(connection.display);
  if (registry.manager)
    for (auto& o : registry.outputs) {
      o->xdg = zxdg_output_manager_v1_get_xdg_output(registry.manager, o->output);
      zxdg_output_v1_add_listener(o->xdg, &xdgListener, o.get());
    }
  wl_display_roundtrip(connection.display);

  std::vector<Monitor> found;
  for (auto& o : registry.outputs) {
    // A rotated output's mode is given before the rotation.
    bool sideways = o->transform % 2 == 1;
    int32_t pixelWidth = sideways ? o->modeHeight : o->modeWidth;
    int32_t pixelHeight = sideways ? o->modeWidth : o->modeHeight;
    // Without xdg-output the logical size is unknown: one pixel per point.
    int32_t width = registry.manager ? o->width : pixelWidth, height = registry.manager ? o->height : pixelHeight;
    if (width > 0 && height > 0 && pixelWidth > 0) {
      Monitor m;
      m.name = m.outputName = o->xdgName.empty() ? o->name : o->xdgName;
      m.displayID = waylandDisplayID(m.name);
      m.native = Rect{double(o->x), double(o->y), double(pixelWidth), double(pixelHeight)};
      m.frame = Rect{0, 0, double(width), double(height)};
      found.push_back(std::move(m));
    }
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    if (o->version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(o->output);
    else
      wl_output_destroy(o->output);
  }
  if (registry.manager) zxdg_output_manager_v1_destroy(registry.manager);
  wl_registry_destroy(globals);
  wl_display_roundtrip(connection.display);
  return layoutOutputs(std::move(found));
}

} // namespace ombrino
