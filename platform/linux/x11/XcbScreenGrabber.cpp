/*
 * Copies a monitor region of the X root window into packed 8-bit RGB. grab finds the monitor
 * through XcbDisplayServices, converts the point rectangle to clipped root pixels and reads the
 * root's pixel format. It then tries a MIT-SHM transfer and falls back to GetImage, and both paths
 * decode rows with toRgb into a presized buffer. lastShared_ records which path served the last
 * grab.
 */
#include "platform/linux/x11/XcbScreenGrabber.hpp"

#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDisplayServices.hpp"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace ombrino {

namespace {

// Maps the pages of a fresh buffer in one call instead of one fault each, which costs more
// than the copy itself where faults are dear (virtual machines). Best effort.
void prefault(void* data, size_t size) {
  // The start is rounded down to a page boundary and the length grows by the same amount; with
  // 4096-byte pages, data at 0x1010 gives start 0x1000 and length size + 16. The madvise result is
  // ignored.
  auto page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t start = uintptr_t(data) / page * page;
  (void)madvise(reinterpret_cast<void*>(start), uintptr_t(data) + size - start, MADV_POPULATE_WRITE);
}

// Bits per pixel and row padding come from the setup's pixmap format for the root depth, byte
// order from the setup, and channel masks from the root visual.
struct PixelFormat {
  int bitsPerPixel = 0;
  int scanlinePad = 32;
  bool lsbFirst = true;
  uint32_t masks[3] = {0, 0, 0}; // red, green, blue
};

PixelFormat rootFormat(const XcbConnection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  const xcb_screen_t* screen = connection.screen();
  PixelFormat format;
  format.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == screen->root_depth) {
      format.bitsPerPixel = it.data->bits_per_pixel;
      format.scanlinePad = it.data->scanline_pad;
    }
  }
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
    for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) {
        format.masks[0] = v.data->red_mask;
        format.masks[1] = v.data->green_mask;
        format.masks[2] = v.data->blue_mask;
      }
    }
  }
  bool trueColour = format.masks[0] && format.masks[1] && format.masks[2];
  // Only visuals with all three masks at 16, 24 or 32 bits per pixel are decoded; anything else
  // throws before any image request is sent.
  if (!trueColour || (format.bitsPerPixel != 16 && format.bitsPerPixel != 24 && format.bitsPerPixel != 32))
    throw std::runtime_error("The screen's pixel format (" + std::to_string(format.bitsPerPixel) +
                             " bits per pixel) is not supported.");
  return format;
}

size_t strideOf(const PixelFormat& f, int width) {
  size_t bits = size_t(width) * size_t(f.bitsPerPixel);
  size_t pad = size_t(f.scanlinePad > 0 ? f.scanlinePad : 32);
  // Rows are padded to scanlinePad bits: width 101 at 24 bits is 2424 bits, rounded up to 2432,
  // which gives 304 bytes. A zero pad counts as 32.
  return (bits + pad - 1) / pad * pad / 8;
}

// Z-pixmap rows of the root visual to packed 8-bit RGB.
void toRgb(const uint8_t* data, int width, int height, size_t stride, const PixelFormat& f, uint8_t* out) {
  // Fast path for 32-bit little-endian pixels with red in bits 16 to 23: the bytes in memory are
  // blue, green, red and unused, hence the reversed copy.
  if (f.bitsPerPixel == 32 && f.lsbFirst && f.masks[0] == 0xff0000 && f.masks[1] == 0xff00 && f.masks[2] == 0xff) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = data + size_t(y) * stride;
      for (int x = 0; x < width; ++x, row += 4, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
      }
    }
    return;
  }
  int bytes = f.bitsPerPixel / 8;
  int shifts[3], bits[3];
  for (int i = 0; i < 3; ++i) {
    // Each mask gives a shift and a width, and narrower channels are stretched to 0..255; e.g.
    // with mask 0xf800, red 16 becomes 16*255/31 = 131 and 31 becomes 255.
    shifts[i] = std::countr_zero(f.masks[i]);
    bits[i] = std::popcount(f.masks[i]);
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = data + size_t(y) * stride;
    for (int x = 0; x < width; ++x, row += bytes, out += 3) {
      uint32_t pixel = 0;
      // Bytes are assembled with the least significant first or last, following the server's image
      // byte order.
      for (int b = 0; b < bytes; ++b) pixel |= uint32_t(row[f.lsbFirst ? b : bytes - 1 - b]) << (8 * b);
      for (int i = 0; i < 3; ++i) {
        uint32_t v = (pixel & f.masks[i]) >> shifts[i];
        out[i] = bits[i] == 8 ? uint8_t(v) : uint8_t(v * 255 / ((1u << bits[i]) - 1));
      }
    }
  }
}

std::string xError(const char* request, const xcb_generic_error_t* error) {
  return std::string(request) + " failed (X error " + std::to_string(error ? int(error->error_code) : 0) + ").";
}

// Grabs through a shared-memory segment; false when the server cannot share memory with
// us, so the caller falls back to GetImage.
bool grabShared(const XcbConnection& connection, int x, int y, int width, int height, const PixelFormat& f,
                RgbImage& image) {
  xcb_connection_t* c = connection.get();
  const auto* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (!ext || !ext->present) return false;
  size_t stride = strideOf(f, width);
  size_t size = stride * size_t(height);
  int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  prefault(address, size);
  xcb_shm_seg_t segment = xcb_generate_id(c);
  // The attach is checked synchronously, so a server that cannot attach the segment is caught
  // before any image request.
  xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, uint32_t(id), 0));
  // Marked for removal at once: the kernel frees it when both sides have detached, even if we crash.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    std::free(error);
    shmdt(address);
    return false;
  }
  auto cookie = xcb_shm_get_image(c, connection.screen()->root, int16_t(x), int16_t(y), uint16_t(width),
                                  uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
  xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(c, cookie, &error);
  // A reply smaller than stride times height counts as failure, so toRgb never reads past the data
  // and the caller falls back to GetImage.
  bool ok = reply && !error && reply->size >= size;
  if (ok) toRgb(static_cast<const uint8_t*>(address), width, height, stride, f, image.rgb.data());
  std::free(reply);
  std::free(error);
  xcb_shm_detach(c, segment);
  xcb_flush(c);
  shmdt(address);
  return ok;
}

void grabPlain(const XcbConnection& connection, int x, int y, int width, int height, const PixelFormat& f,
               RgbImage& image) {
  xcb_connection_t* c = connection.get();
  xcb_generic_error_t* error = nullptr;
  auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection.screen()->root, int16_t(x), int16_t(y),
                              uint16_t(width), uint16_t(height), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, &error), std::free);
  if (!reply) {
    std::string text = xError("GetImage", error);
    std::free(error);
    // Unlike the shared path, a failure here throws with the X error code, since no other path is
    // left.
    throw std::runtime_error(text);
  }
  size_t stride = strideOf(f, width);
  if (size_t(xcb_get_image_data_length(reply.get())) < stride * size_t(height))
    throw std::runtime_error("GetImage returned fewer pixels than asked for.");
  toRgb(xcb_get_image_data(reply.get()), width, height, stride, f, image.rgb.data());
}

} // namespace

bool XcbScreenGrabber::isScreenRecordingGranted() {
  const auto& connection = displays_.connection();
  // Under X, reaching the server is all the permission there is, so a live connection counts as
  // granted.
  return connection && !connection->isBroken();
}

// X11 has no screen-capture permission to grant: say what holds instead of opening a
// settings page that does not exist.
std::string XcbScreenGrabber::permissionAdvice() {
  return isScreenRecordingGranted() ? "Screen capture needs no permission on this desktop: it is already allowed."
                                    : "Screen capture needs an X11 session. Log in with an X11 session to capture.";
}

std::vector<ShareableDisplay> XcbScreenGrabber::shareableDisplays() {
  if (!isScreenRecordingGranted()) throw std::runtime_error("The X server cannot be reached.");
  std::vector<ShareableDisplay> out;
  for (const auto& m : displays_.monitors()) out.push_back({m.displayID, m.frame});
  return out;
}

RgbImage XcbScreenGrabber::grab(uint32_t displayID, const Rect& source, int64_t width, int64_t height) {
  if (!isScreenRecordingGranted()) throw std::runtime_error("The X server cannot be reached.");
  const XcbConnection& connection = *displays_.connection();
  std::optional<Monitor> monitor;
  // monitors() queries the server again, so a display unplugged since it was listed is reported as
  // not connected; with duplicate IDs the last match wins.
  for (auto& m : displays_.monitors())
    if (m.displayID == displayID) monitor = m;
  if (!monitor) throw std::runtime_error("Display " + std::to_string(displayID) + " is not connected.");

  // Points to root pixels; what runs past the monitor or the root is cut off.
  double ratio = double(monitor->mode.pixelWidth) / double(std::max<int64_t>(monitor->mode.width, 1));
  const Rect& n = monitor->native;
  const xcb_screen_t* screen = connection.screen();
  double x0 = std::max({n.x + std::round(source.x * ratio), n.x, 0.0});
  double y0 = std::max({n.y + std::round(source.y * ratio), n.y, 0.0});
  double x1 = std::min({n.x + std::round(source.x * ratio) + double(width), n.maxX(), double(screen->width_in_pixels)});
  double y1 =
      std::min({n.y + std::round(source.y * ratio) + double(height), n.maxY(), double(screen->height_in_pixels)});
  // The negated comparison also rejects NaN, as well as empty or inverted ranges.
  if (!(x1 > x0) || !(y1 > y0)) throw std::runtime_error("The region lies outside its display.");
  int x = int(x0), y = int(y0), w = int(x1 - x0), h = int(y1 - y0);

  PixelFormat format = rootFormat(connection);
  RgbImage image{w, h, {}};
  // Capacity is reserved and its pages populated before resize zero-fills them; the decoders then
  // write into that memory.
  size_t bytes = size_t(w) * size_t(h) * 3;
  image.rgb.reserve(bytes);
  prefault(image.rgb.data(), bytes);
  image.rgb.resize(bytes);
  // Shared memory is tried only when allowed; any failure there, including a missing extension,
  // drops to GetImage, which throws on error.
  lastShared_ = allowSharedMemory_ && grabShared(connection, x, y, w, h, format, image);
  if (!lastShared_) grabPlain(connection, x, y, w, h, format, image);
  return image;
}

} // namespace ombrino
