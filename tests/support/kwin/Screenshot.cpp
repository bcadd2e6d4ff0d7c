// The least a program does to take a region from KWin: one CaptureArea call on its
// screenshot interface (native resolution, no pointer unless asked), the raw pixels read
// from the pipe, written as a PNG. KWin answers only a program whose desktop entry names
// it by path and lists org.kde.KWin.ScreenShot2 in X-KDE-DBUS-Restricted-Interfaces.
//
//   kwin-screenshot [--pointer] X Y WIDTH HEIGHT OUT.png
#include "core/capture/PngEncoder.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

int fail(const char* what, int error = 0) {
  std::fprintf(stderr, "kwin-screenshot: %s%s%s\n", what, error ? ": " : "", error ? std::strerror(-error) : "");
  return 1;
}

// The reply's width, height, stride and QImage format, each a uint32 in a variant.
int readResults(sd_bus_message* reply, uint32_t& width, uint32_t& height, uint32_t& stride, uint32_t& format) {
  int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
  while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
    const char* key = nullptr;
    char type = 0;
    const char* contents = nullptr;
    if ((r = sd_bus_message_read(reply, "s", &key)) < 0 || (r = sd_bus_message_peek_type(reply, &type, &contents)) < 0)
      break;
    uint32_t* field = !std::strcmp(key, "width")    ? &width
                      : !std::strcmp(key, "height") ? &height
                      : !std::strcmp(key, "stride") ? &stride
                      : !std::strcmp(key, "format") ? &format
                                                    : nullptr;
    if (field && contents && !std::strcmp(contents, "u"))
      r = sd_bus_message_read(reply, "v", "u", field);
    else
      r = sd_bus_message_skip(reply, "v");
    if (r < 0 || (r = sd_bus_message_exit_container(reply)) < 0) break;
  }
  return r;
}

} // namespace

int main(int argc, char** argv) {
  const int pointer = argc > 1 && !std::strcmp(argv[1], "--pointer");
  argv += pointer, argc -= pointer;
  if (argc != 6) {
    std::fprintf(stderr, "usage: kwin-screenshot [--pointer] X Y WIDTH HEIGHT OUT.png\n");
    return 2;
  }
  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r < 0) return fail("no session bus", r);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe", -errno);
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  r = sd_bus_message_new_method_call(bus, &call, "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2",
                                     "org.kde.KWin.ScreenShot2", "CaptureArea");
  if (r >= 0)
    r = sd_bus_message_append(call, "iiuua{sv}h", std::atoi(argv[1]), std::atoi(argv[2]), uint32_t(std::atoi(argv[3])),
                              uint32_t(std::atoi(argv[4])), 2, "native-resolution", "b", 1, "include-cursor", "b",
                              pointer, fds[1]);
  if (r < 0) return fail("building the call", r);
  r = sd_bus_call(bus, call, 0, &error, &reply);
  // The call holds a copy of the pipe's end: the pixels end only when both are closed.
  sd_bus_message_unref(call);
  ::close(fds[1]);
  if (r < 0) return fail(error.message ? error.message : "CaptureArea failed", error.message ? 0 : r);
  uint32_t width = 0, height = 0, stride = 0, format = 0;
  if ((r = readResults(reply, width, height, stride, format)) < 0) return fail("reading the answer", r);
  // QImage's 32-bit formats (RGB32, ARGB32, ARGB32_Premultiplied): B, G, R, A in memory.
  if (format < 4 || format > 6 || stride < width * 4) return fail("an image format this client does not read");
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("reading the pipe", -errno);
    bytes.append(buffer, size_t(n));
  }
  if (bytes.size() < size_t(stride) * height) return fail("fewer pixels than the answer says");
  ombrino::RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const auto* in = reinterpret_cast<const uint8_t*>(bytes.data()) + size_t(y) * stride + x * 4;
      auto* out = image.rgb.data() + (size_t(y) * width + x) * 3;
      out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
  std::ofstream(argv[5], std::ios::binary) << ombrino::encodePng(image);
  sd_bus_message_unref(reply);
  sd_bus_unref(bus);
  return 0;
}
