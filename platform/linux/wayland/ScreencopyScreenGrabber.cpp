/*
 * Captures one region of one Wayland output through wlr-screencopy and turns it into 8-bit RGB.
 * Each grab opens its own connection and asks the compositor for the region. It waits for the
 * compositor to describe the shared-memory buffer it wants, creates that buffer, asks for the
 * copy, waits until it is ready, then reorders each pixel's bytes. The frame listener records each
 * event into a Frame on the stack, and dispatchUntil reads those flags between dispatches.
 */
#include "platform/linux/wayland/ScreencopyScreenGrabber.hpp"

#include "platform/linux/DesktopWords.hpp"
#include "platform/linux/MonitorDisplays.hpp"
#include "platform/linux/wayland/WaylandDisplayServices.hpp"
#include "platform/linux/wayland/WaylandOutputs.hpp"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ombrino {

namespace {

// The frame's story as the compositor tells it.
struct Frame {
  // Holds the manager's bound version, which decides whether a buffer_done event will end the
  // buffer offers.
  uint32_t version = 1;
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool described = false; // the shared-memory buffer it wants is known
  bool yInverted = false;
  bool ready = false, failed = false;
};

// Each handler gets the Frame passed to add_listener as data. Damage and dmabuf offers are ignored
// because only a shared-memory buffer is used.
const zwlr_screencopy_frame_v1_listener frameListener = {
    .buffer =
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
          auto* f = static_cast<Frame*>(data);
          f->format = format, f->width = width, f->height = height, f->stride = stride;
          // Before version 3 no buffer_done follows: the one buffer offered is the one.
          if (f->version < 3) f->described = true;
        },
    .flags =
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
          // Set when the compositor reports its rows bottom-up; the copy loop then reads the rows
          // in reverse.
          static_cast<Frame*>(data)->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t,
                uint32_t) { static_cast<Frame*>(data)->ready = true; },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; },
    .damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    .buffer_done = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->described = true; },
};

// Shared memory the compositor writes the frame into.
class ShmBuffer {
public:
  // The size is stride times height, the bytes the compositor writes. For example, stride 7680 and
  // height 1080 give 8294400.
  ShmBuffer(wl_shm* shm, const Frame& frame) : size_(size_t(frame.stride) * frame.height) {
    const int fd = ::memfd_create("ombrino-screencopy", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot create shared memory for the screenshot");
    if (::ftruncate(fd, off_t(size_)) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot size shared memory for the screenshot");
    }
    void* pixels = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
      ::close(fd);
      throw std::runtime_error("cannot map shared memory for the screenshot");
    }
    pixels_ = static_cast<const uint8_t*>(pixels);
    // The pool and the fd can go right after the buffer is made: the mapping outlives the closed
    // fd, and a buffer stays valid after its pool is destroyed.
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(size_));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, int32_t(frame.width), int32_t(frame.height), int32_t(frame.stride),
                                        frame.format);
    wl_shm_pool_destroy(pool);
    ::close(fd);
  }
  ~ShmBuffer() {
    wl_buffer_destroy(buffer_);
    ::munmap(const_cast<uint8_t*>(pixels_), size_);
  }
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  wl_buffer* buffer() const { return buffer_; }
  const uint8_t* pixels() const { return pixels_; }

private:
  size_t size_;
  const uint8_t* pixels_ = nullptr;
  wl_buffer* buffer_ = nullptr;
};

// Blocks in wl_display_dispatch until a listener sets done or failed. Both are references into the
// Frame the listener writes, so the loop sees each event as soon as it is handled.
void dispatchUntil(wl_display* display, const bool& done, const bool& failed) {
  while (!done && !failed)
    if (wl_display_dispatch(display) < 0) throw std::runtime_error("the Wayland compositor closed the connection");
}

// Byte offsets of red, green and blue in one 32-bit pixel of a little-endian wl_shm format.
struct Channels {
  int r, g, b;
};

// A little-endian XRGB8888 pixel lies in memory as blue, green, red, padding, so red is at byte 2.
// The alpha byte of the ARGB forms is never read.
Channels channelsOf(uint32_t format) {
  switch (format) {
  case WL_SHM_FORMAT_XRGB8888:
  case WL_SHM_FORMAT_ARGB8888: return {2, 1, 0};
  case WL_SHM_FORMAT_XBGR8888:
  case WL_SHM_FORMAT_ABGR8888: return {0, 1, 2};
  default: throw std::runtime_error("the compositor offers the screenshot in an unknown pixel format");
  }
}

} // namespace

// Connects anew and binds only the manager; the result is non-null only when the compositor
// announced it.
bool ScreencopyScreenGrabber::offered() {
  WaylandOutputs wayland({&zwlr_screencopy_manager_v1_interface});
  return wayland.global(zwlr_screencopy_manager_v1_interface) != nullptr;
}

std::string ScreencopyScreenGrabber::permissionAdvice() {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  std::string desktop = DesktopWords::name(current ? current : "");
  if (desktop.empty()) desktop = "The desktop";
  return desktop + " lets Ombrino take screenshots without asking: there is no permission to grant.";
}

std::vector<ShareableDisplay> ScreencopyScreenGrabber::shareableDisplays() {
  std::vector<ShareableDisplay> out;
  for (const auto& m : displays_.monitors()) out.push_back({m.displayID, m.frame});
  return out;
}

RgbImage ScreencopyScreenGrabber::grab(uint32_t displayID, const Rect& sourceRect, int64_t, int64_t) {
  WaylandOutputs wayland({&zwlr_screencopy_manager_v1_interface, &wl_shm_interface});
  if (!wayland.connected()) throw std::runtime_error("cannot connect to the Wayland compositor");
  auto* manager = static_cast<zwlr_screencopy_manager_v1*>(wayland.global(zwlr_screencopy_manager_v1_interface));
  auto* shm = static_cast<wl_shm*>(wayland.global(wl_shm_interface));
  if (!manager || !shm) throw std::runtime_error("the compositor no longer offers screenshots to applications");
  // Outputs are matched by the same hash of the output name that gives each monitor its displayID.
  const auto& outputs = wayland.outputs();
  auto output = std::find_if(outputs.begin(), outputs.end(),
                             [&](const auto& o) { return waylandDisplayID(o->outputName()) == displayID; });
  if (output == outputs.end()) throw std::runtime_error("display " + std::to_string(displayID) + " is gone");

  // The compositor cuts the region to the output; an empty one it would refuse.
  const int32_t x0 = int32_t(std::max(std::lround(sourceRect.x), 0L));
  const int32_t y0 = int32_t(std::max(std::lround(sourceRect.y), 0L));
  // The region is rounded to whole points and clamped to the output's logical size from
  // xdg-output. For example, x -10.4 and width 100 give x0 0 and x1 90.
  const int32_t x1 = int32_t(std::min(std::lround(sourceRect.maxX()), long((*output)->width)));
  const int32_t y1 = int32_t(std::min(std::lround(sourceRect.maxY()), long((*output)->height)));
  if (x1 <= x0 || y1 <= y0) throw std::runtime_error("the region is off the display");

  Frame frame;
  // A frame takes the manager's version, which tells the buffer handler whether a buffer_done
  // event follows.
  frame.version = wayland.globalVersion(zwlr_screencopy_manager_v1_interface);
  auto* request =
      zwlr_screencopy_manager_v1_capture_output_region(manager, 0, (*output)->output, x0, y0, x1 - x0, y1 - y0);
  zwlr_screencopy_frame_v1_add_listener(request, &frameListener, &frame);
  // Destroys the frame on every way out of grab, throws included. It is declared before the
  // buffer, so the buffer is destroyed first.
  struct Release {
    zwlr_screencopy_frame_v1* frame;
    ~Release() { zwlr_screencopy_frame_v1_destroy(frame); }
  } release{request};

  dispatchUntil(wayland.display(), frame.described, frame.failed);
  // Four bytes per pixel are read, so the stride must be at least width * 4. For example, width
  // 1920 needs a stride of at least 7680.
  if (frame.failed || frame.width == 0 || frame.height == 0 || frame.stride < frame.width * 4)
    throw std::runtime_error("the compositor could not take the screenshot");
  const Channels channels = channelsOf(frame.format);
  ShmBuffer buffer(shm, frame);
  // The copy is requested only once a matching buffer exists; ready then means the pixels are in
  // shared memory.
  zwlr_screencopy_frame_v1_copy(request, buffer.buffer());
  dispatchUntil(wayland.display(), frame.ready, frame.failed);
  if (frame.failed) throw std::runtime_error("the compositor could not take the screenshot");

  RgbImage image;
  image.width = frame.width;
  image.height = frame.height;
  image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
  uint8_t* out = image.rgb.data();
  for (uint32_t y = 0; y < frame.height; ++y) {
    // Rows are read bottom-up when yInverted: with height 1080, output row 0 comes from buffer row
    // 1079.
    const uint8_t* row = buffer.pixels() + size_t(frame.yInverted ? frame.height - 1 - y : y) * frame.stride;
    for (uint32_t x = 0; x < frame.width; ++x, row += 4, out += 3) {
      out[0] = row[channels.r];
      out[1] = row[channels.g];
      out[2] = row[channels.b];
    }
  }
  return image;
}

} // namespace ombrino
