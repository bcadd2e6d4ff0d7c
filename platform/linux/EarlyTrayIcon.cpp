#include "platform/linux/EarlyTrayIcon.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spng.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ombrino {
namespace {

namespace fs = std::filesystem;

// Tray icons are small; anything larger is not a picture this program wrote.
constexpr uint32_t largestPicture = 512;
// How long a tray may take to take the icon in and put it in place before it is drawn as it is.
constexpr auto embedWait = std::chrono::milliseconds(300);

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba; // straight alpha
};

std::optional<Picture> readPicture(const fs::path& file) {
  std::string bytes;
  if (RawFile::readFile(file, bytes) != 0) return std::nullopt;
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  spng_ihdr header{};
  size_t size = 0;
  if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0 ||
      spng_get_ihdr(ctx.get(), &header) != 0 || header.width == 0 || header.height == 0 ||
      header.width > largestPicture || header.height > largestPicture ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0)
    return std::nullopt;
  Picture picture{header.width, header.height, std::vector<uint8_t>(size)};
  if (spng_decode_image(ctx.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0)
    return std::nullopt;
  return picture;
}

// The picture resampled (bilinear) to a square of `side` pixels.
Picture resized(const Picture& from, uint32_t side) {
  if (from.width == side && from.height == side) return from;
  Picture to{side, side, std::vector<uint8_t>(size_t(side) * side * 4)};
  auto at = [&](int x, int y, int c) {
    x = std::clamp(x, 0, int(from.width) - 1), y = std::clamp(y, 0, int(from.height) - 1);
    return float(from.rgba[(size_t(y) * from.width + size_t(x)) * 4 + size_t(c)]);
  };
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      float sx = (float(x) + 0.5f) * float(from.width) / float(side) - 0.5f;
      float sy = (float(y) + 0.5f) * float(from.height) / float(side) - 0.5f;
      int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
      float fx = sx - float(x0), fy = sy - float(y0);
      for (int c = 0; c < 4; ++c) {
        float top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
        float bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
        to.rgba[(size_t(y) * side + x) * 4 + size_t(c)] = uint8_t(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  return to;
}

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  Owned<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr), &std::free);
  return reply ? reply->atom : XCB_NONE;
}

xcb_window_t selectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
  Owned<xcb_get_selection_owner_reply_t> reply(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
  return reply ? reply->owner : XCB_NONE;
}

xcb_screen_t* nthScreen(xcb_connection_t* c, int number) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (; it.rem; --number, xcb_screen_next(&it))
    if (number == 0) return it.data;
  return nullptr;
}

std::string runningSelection(int screenNumber) { return "_OMBRINO_RUNNING_S" + std::to_string(screenNumber); }

// The depth of a visual the tray asks icons to use, or 0 when the screen has no such visual.
uint8_t depthOfVisual(xcb_screen_t* screen, xcb_visualid_t visual) {
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == visual) return depths.data->depth;
  return 0;
}

// Pixels go to the server as 32-bit little-endian words; other layouts get no early icon.
bool serverTakesLittleEndianWords(xcb_connection_t* c, uint8_t depth) {
  const auto* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
    if (formats.data->depth == depth) return formats.data->bits_per_pixel == 32;
  return false;
}

// Waits for the tray to show the icon (mapped in a shown tray, so exposed) at a usable size:
// some trays map it one pixel wide and grow it after. Its size then, or the size it was made
// with when the tray takes too long.
std::pair<uint16_t, uint16_t> embeddedSize(xcb_connection_t* c, xcb_window_t window, uint16_t side,
                                           std::chrono::steady_clock::time_point end) {
  constexpr uint16_t smallestIcon = 8;
  bool mapped = false, exposed = false;
  uint16_t width = side, height = side;
  auto settled = [&] { return mapped && exposed && std::min(width, height) >= smallestIcon; };
  while (!settled() && std::chrono::steady_clock::now() < end && !xcb_connection_has_error(c)) {
    while (auto* event = xcb_poll_for_event(c)) {
      const auto type = event->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) mapped = true;
      if (type == XCB_EXPOSE) exposed = true;
      if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        width = configure->width, height = configure->height;
      }
      std::free(event);
    }
    if (settled()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&ready, 1, int(std::max<int64_t>(left.count(), 1)));
  }
  Owned<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
  if (!mapped || !geometry || std::min(geometry->width, geometry->height) < smallestIcon) return {side, side};
  return {geometry->width, geometry->height};
}

// The window's pixels (the tray behind it, through the parent-relative background) as
// 32-bit words; empty when the server cannot give them.
std::vector<uint32_t> backgroundOf(xcb_connection_t* c, xcb_window_t window, uint16_t width, uint16_t height) {
  Owned<xcb_get_image_reply_t> image(
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr),
      &std::free);
  const size_t count = size_t(width) * height;
  if (!image || size_t(xcb_get_image_data_length(image.get())) < count * 4) return {};
  std::vector<uint32_t> pixels(count);
  std::memcpy(pixels.data(), xcb_get_image_data(image.get()), count * 4);
  return pixels;
}

// Draws the picture centred in the window as its background, which the server repaints on
// its own: nobody will be there to answer an expose once this process has become the full
// program. Over an ARGB visual the picture keeps its alpha; otherwise it is blended with
// what the tray shows behind it.
void paint(xcb_connection_t* c, xcb_window_t window, uint8_t depth, bool argb, const Picture& original, uint16_t width,
           uint16_t height, std::chrono::steady_clock::time_point end) {
  const Picture picture = resized(original, std::min(width, height));
  std::vector<uint32_t> pixels;
  // A tray still moving the icon into place may hold part of it off the screen, where the
  // server has no pixels to give: ask again until the wait is over.
  while (!argb && (pixels = backgroundOf(c, window, width, height)).empty()) {
    if (std::chrono::steady_clock::now() >= end) return;
    ::poll(nullptr, 0, 5);
  }
  if (argb) pixels.assign(size_t(width) * height, 0);
  const uint32_t left = (width - picture.width) / 2, top = (height - picture.height) / 2;
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
      uint32_t& out = pixels[size_t(y + top) * width + x + left];
      const uint32_t alpha = p[3];
      uint32_t word = argb ? alpha << 24 : 0;
      for (int channel = 0; channel < 3; ++channel) {
        const int shift = 16 - 8 * channel; // red, green, blue
        const uint32_t under = argb ? 0 : (out >> shift) & 0xFF;
        word |= ((p[channel] * alpha + under * (255 - alpha) + 127) / 255) << shift;
      }
      out = word;
    }
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, depth, pixmap, window, width, height);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  // One request per band of rows keeps each under the server's request size.
  const uint32_t rowsPerRequest = std::max<uint32_t>(1, 60000 / (uint32_t(width) * 4));
  for (uint32_t y = 0; y < height; y += rowsPerRequest) {
    const uint32_t rows = std::min<uint32_t>(rowsPerRequest, height - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, uint16_t(rows), 0, int16_t(y), 0, depth,
                  rows * width * 4, reinterpret_cast<const uint8_t*>(pixels.data() + size_t(y) * width));
  }
  xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(c, 0, window, 0, 0, 0, 0);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pixmap);
}

} // namespace

std::optional<fs::path> EarlyTrayIcon::picturePath() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && fs::path(cache).is_absolute()) return fs::path(cache) / "ombrino" / "tray-icon.png";
  const char* home = std::getenv("HOME");
  if (home && fs::path(home).is_absolute()) return fs::path(home) / ".cache" / "ombrino" / "tray-icon.png";
  return std::nullopt;
}

std::optional<EarlyTrayIcon> EarlyTrayIcon::show(const fs::path& file) {
  auto picture = readPicture(file);
  if (!picture) return std::nullopt;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return std::nullopt;
  }
  EarlyTrayIcon icon(c, XCB_NONE); // disconnects, and so takes everything away, on any early return
  xcb_screen_t* screen = nthScreen(c, screenNumber);
  if (!screen || selectionOwner(c, atom(c, runningSelection(screenNumber))) != XCB_NONE) return std::nullopt;
  const xcb_window_t tray = selectionOwner(c, atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber)));
  if (tray == XCB_NONE) return std::nullopt;

  // The tray may ask for a visual with alpha; without one the icon takes the tray's background.
  xcb_visualid_t visual = screen->root_visual;
  uint8_t depth = screen->root_depth;
  {
    const xcb_atom_t visualAtom = atom(c, "_NET_SYSTEM_TRAY_VISUAL");
    Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, tray, visualAtom, XCB_ATOM_VISUALID, 0, 1), nullptr),
        &std::free);
    if (reply && xcb_get_property_value_length(reply.get()) == 4) {
      const auto asked = *static_cast<const xcb_visualid_t*>(xcb_get_property_value(reply.get()));
      if (depthOfVisual(screen, asked) == 32) visual = asked, depth = 32;
    }
  }
  const bool argb = depth == 32;
  if (!serverTakesLittleEndianWords(c, depth)) return std::nullopt;

  const uint16_t side = uint16_t(std::max(picture->width, picture->height));
  icon.window_ = xcb_generate_id(c);
  std::vector<uint32_t> values;
  uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
  values = {argb ? uint32_t(XCB_BACK_PIXMAP_NONE) : uint32_t(XCB_BACK_PIXMAP_PARENT_RELATIVE), 0,
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
  if (argb) {
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    mask |= XCB_CW_COLORMAP;
    values.push_back(colormap);
  }
  xcb_create_window(c, depth, icon.window_, screen->root, 0, 0, side, side, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                    mask, values.data());
  const std::string name = "Ombrino";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon.window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      uint32_t(name.size()), name.data());
  const char wmClass[] = "ombrino\0Ombrino";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon.window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                      wmClass);
  // Trays size an icon by its size hints (GTK's socket by the minimum, else one pixel).
  uint32_t sizeHints[18] = {};
  sizeHints[0] = (1u << 3) | (1u << 4) | (1u << 8); // size, minimum size, base size
  sizeHints[3] = sizeHints[4] = sizeHints[5] = sizeHints[6] = sizeHints[15] = sizeHints[16] = side;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon.window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      sizeHints);
  const uint32_t xembedInfo[] = {0, 1}; // protocol version 0, mapped
  const xcb_atom_t xembedAtom = atom(c, "_XEMBED_INFO");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon.window_, xembedAtom, xembedAtom, 32, 2, xembedInfo);

  xcb_client_message_event_t dock{};
  dock.response_type = XCB_CLIENT_MESSAGE;
  dock.format = 32;
  dock.window = tray;
  dock.type = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
  dock.data.data32[0] = XCB_CURRENT_TIME;
  dock.data.data32[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
  dock.data.data32[2] = icon.window_;
  xcb_send_event(c, 0, tray, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&dock));
  xcb_flush(c);

  const auto end = std::chrono::steady_clock::now() + embedWait;
  const auto [width, height] = embeddedSize(c, icon.window_, side, end);
  paint(c, icon.window_, depth, argb, *picture, width, height, end);
  xcb_flush(c);
  if (xcb_connection_has_error(c)) return std::nullopt;
  return icon;
}

void EarlyTrayIcon::handOverAcrossExec() {
  const int fd = xcb_get_file_descriptor(connection_);
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) return;
  ::setenv(handoverVariable, std::to_string(fd).c_str(), 1);
}

RawFile::Descriptor EarlyTrayIcon::adopt() {
  const char* named = std::getenv(handoverVariable);
  std::string text = named ? named : "";
  ::unsetenv(handoverVariable);
  char* end = nullptr;
  const long fd = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || fd < 3 || fd > 65535) return {};
  // Only a socket can be the connection; anything else the variable names is not ours to close.
  struct stat info {};
  if (::fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  const int flags = ::fcntl(int(fd), F_GETFD);
  if (flags < 0 || ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC) != 0) return {};
  return RawFile::Descriptor(int(fd));
}

void EarlyTrayIcon::markRunning(xcb_connection_t* c) {
  int number = 0;
  for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem; xcb_screen_next(&screens), ++number) {
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, 0, owner, screens.data->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, owner, atom(c, runningSelection(number)), XCB_CURRENT_TIME);
  }
  xcb_flush(c);
}

EarlyTrayIcon::EarlyTrayIcon(EarlyTrayIcon&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), window_(other.window_) {}

EarlyTrayIcon::~EarlyTrayIcon() {
  if (connection_) xcb_disconnect(connection_);
}

} // namespace ombrino
