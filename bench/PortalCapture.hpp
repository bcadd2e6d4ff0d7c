#pragma once
// Shared by the desktop benchmarks: a capture through the desktop portal against the bare
// portal call with its file read, the floor of any portal client. Needs a QCoreApplication.
#include "bench/BenchSupport.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "platform/linux/wayland/DesktopPortal.hpp"
#include "platform/linux/wayland/PortalScreenGrabber.hpp"
#include "platform/linux/wayland/WaylandDisplayServices.hpp"

namespace bench {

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
