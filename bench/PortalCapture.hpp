#pragma once
// Shared by the desktop benchmarks: a desktop session run as nobody, and a capture through
// the desktop portal against the bare portal call with its file read, the floor of any
// portal client. Needs a QCoreApplication.
#include "bench/BenchSupport.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "platform/linux/wayland/DesktopPortal.hpp"
#include "platform/linux/wayland/PortalScreenGrabber.hpp"
#include "platform/linux/wayland/WaylandDisplayServices.hpp"

#include <cstdio>
#include <unistd.h>

namespace bench {

// Desktops refuse root (sway) or admit only the bus's own user: started as root, the
// benchmark runs itself again as nobody. Returns only when not root.
inline void becomeNobody(int argc, char** argv) {
  if (::geteuid() != 0) return;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::vector<const char*> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self.c_str()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execvp("setpriv", const_cast<char* const*>(args.data()));
  std::perror("setpriv");
  std::exit(1);
}

struct PortalFigures {
  double capture = 0, bareCall = 0; // medians, in seconds
};

// A region captured through the portal as the app does, and the bare call, alternately.
inline PortalFigures measurePortalCapture(const ombrino::Rect& rect, int runs) {
  ombrino::WaylandDisplayServices displays;
  ombrino::PortalScreenGrabber portal(displays);
  ombrino::ScreenCapturer capturer(displays, portal);
  const ombrino::CaptureRegion region{displays.mainDisplayID(), rect, 1.0};
  const auto portalCapture = [&] {
    const auto start = std::chrono::steady_clock::now();
    capturer.capture(region);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const auto bareCall = [] {
    const auto start = std::chrono::steady_clock::now();
    ombrino::DesktopPortal::takeScreenshot(ombrino::PortalScreenGrabber::answerTimeoutMs);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  portalCapture(), bareCall(); // warm caches
  std::vector<double> captures, bareCalls;
  for (int i = 0; i < runs; ++i) {
    captures.push_back(portalCapture());
    bareCalls.push_back(bareCall());
  }
  return {median(captures), median(bareCalls)};
}

} // namespace bench
