#include "platform/linux/wayland/PortalScreenGrabber.hpp"

#include "core/base/KobaluneError.hpp"
#include "platform/linux/DesktopWords.hpp"
#include "platform/linux/MonitorDisplays.hpp"
#include "platform/linux/wayland/DesktopPortal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ombrino {

bool PortalScreenGrabber::isScreenRecordingGranted() { return DesktopPortal::screenshotPermission() != false; }

std::string PortalScreenGrabber::permissionAdvice() {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  std::string desktop = DesktopWords::name(current ? current : "");
  if (desktop.empty()) desktop = "The desktop";
  const auto stored = DesktopPortal::screenshotPermission();
  if (stored == false)
    // No desktop shows this answer in its settings: the store keeps it for every
    // application outside Flatpak.
    return desktop + " keeps the “Deny” it was given for Ombrino’s screenshots: choose “Ask again” in the Ombrino "
                     "panel, and it asks once more.";
  if (refused_)
    return desktop +
           " refused the screenshot: it may take them only for the application in front, or its question "
           "was closed. Capture once from the Ombrino panel and choose Allow when " +
           desktop + " asks; the answer is remembered.";
  if (stored == true) return desktop + " allows Ombrino to take screenshots: the permission is granted.";
  return desktop + " asks once, at the first capture: take it from the Ombrino panel and choose Allow; the answer is "
                   "remembered.";
}

void PortalScreenGrabber::clearStoredRefusal() {
  if (DesktopPortal::screenshotPermission() == false) DesktopPortal::forgetScreenshotPermission();
}

std::vector<ShareableDisplay> PortalScreenGrabber::shareableDisplays() {
  std::vector<ShareableDisplay> out;
  for (const auto& m : displays_.monitors()) out.push_back({m.displayID, m.frame});
  return out;
}

RgbImage PortalScreenGrabber::grab(uint32_t displayID, const Rect& sourceRect, int64_t width, int64_t height) {
  const auto monitors = displays_.monitors();
  auto display =
      std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.displayID == displayID; });
  if (display == monitors.end()) throw std::runtime_error("display " + std::to_string(displayID) + " is gone");

  // The part of the request on the display, and the pixels it stands for.
  const Rect& frame = display->frame;
  const double x0 = std::max(sourceRect.x, 0.0), y0 = std::max(sourceRect.y, 0.0);
  const double x1 = std::min(sourceRect.maxX(), frame.width), y1 = std::min(sourceRect.maxY(), frame.height);
  if (x1 <= x0 || y1 <= y0 || width < 1 || height < 1) throw std::runtime_error("the region is off the display");
  const auto wantedWidth = int(std::lround(width * (x1 - x0) / sourceRect.width));
  const auto wantedHeight = int(std::lround(height * (y1 - y0) / sourceRect.height));

  QImage desktop;
  try {
    desktop = DesktopPortal::takeScreenshot();
  } catch (const DesktopPortal::Refused&) {
    refused_ = true;
    throw KobaluneError::screenRecordingNotGranted();
  }
  refused_ = false;

  // The picture spans the layout's bounding box (native holds the layout position) at one scale.
  double left = std::numeric_limits<double>::max(), top = left, right = -left;
  for (const auto& m : monitors) {
    left = std::min(left, m.native.x);
    top = std::min(top, m.native.y);
    right = std::max(right, m.native.x + m.frame.width);
  }
  const double k = desktop.width() / (right - left);
  const double px = (display->native.x - left + x0) * k, py = (display->native.y - top + y0) * k;
  const QRect pixels(int(std::lround(px)), int(std::lround(py)), int(std::lround((x1 - x0) * k)),
                     int(std::lround((y1 - y0) * k)));
  QImage part = desktop.copy(pixels).convertToFormat(QImage::Format_RGB888);
  desktop = QImage();
  if (part.width() != wantedWidth || part.height() != wantedHeight)
    part = part.scaled(wantedWidth, wantedHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

  RgbImage image;
  image.width = part.width();
  image.height = part.height();
  image.rgb.resize(size_t(image.width * image.height * 3));
  for (int y = 0; y < part.height(); ++y)
    std::memcpy(image.rgb.data() + size_t(y) * size_t(image.width) * 3, part.constScanLine(y), size_t(image.width) * 3);
  return image;
}

} // namespace ombrino
