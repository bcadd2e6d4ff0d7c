#include "platform/linux/wayland/PortalScreenGrabber.hpp"

#include "core/base/KobaluneError.hpp"
#include "platform/linux/DesktopWords.hpp"
#include "platform/linux/MonitorDisplays.hpp"
#include "platform/linux/wayland/DesktopPortal.hpp"
#include "platform/linux/wayland/PngRegion.hpp"
#include "platform/linux/wayland/RegionCut.hpp"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ombrino {

namespace {

std::string currentDesktop() {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  return current ? current : "";
}

std::string desktopName() {
  const std::string desktop = DesktopWords::name(currentDesktop());
  return desktop.empty() ? "The desktop" : desktop;
}

// GNOME's portal asks the user before the first screenshot and keeps the answer in the
// permission store; KDE's and the wlroots one take the picture whatever the store holds.
bool desktopAsksPermission() { return DesktopWords::name(currentDesktop()) == "GNOME"; }

} // namespace

bool PortalScreenGrabber::isScreenRecordingGranted() {
  return !desktopAsksPermission() || DesktopPortal::screenshotPermission() != false;
}

std::string PortalScreenGrabber::permissionAdvice() {
  const std::string desktop = desktopName();
  if (!desktopAsksPermission()) return desktop + " allows Ombrino to take screenshots: the permission is granted.";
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
  const auto cut = cutRegion(monitors, displayID, sourceRect, width, height);

  std::string png;
  try {
    png = DesktopPortal::takeScreenshot(timeoutMs_);
  } catch (const DesktopPortal::NotDone& e) {
    // Only a desktop that asks can refuse; elsewhere the portal failed (KDE's answers 1
    // when it cannot save its picture to ~/Pictures).
    if (!desktopAsksPermission()) throw std::runtime_error(desktopName() + "'s screenshot portal failed: " + e.what());
    refused_ = true;
    throw KobaluneError::screenRecordingNotGranted();
  } catch (const DesktopPortal::NoAnswer&) {
    if (desktopAsksPermission())
      throw std::runtime_error(desktopName() +
                               " is asking whether Ombrino may take screenshots. Choose Allow in its dialog, then "
                               "capture again.");
    throw std::runtime_error(desktopName() + "'s screenshot portal did not answer.");
  }
  refused_ = false;
  PngRegion desktop(std::move(png));

  // The picture spans the layout's bounding box (native holds the layout position) at one scale.
  double left = std::numeric_limits<double>::max(), top = left, right = -left;
  for (const auto& m : monitors) {
    left = std::min(left, m.native.x);
    top = std::min(top, m.native.y);
    right = std::max(right, m.native.x + m.frame.width);
  }
  const double k = double(desktop.width()) / (right - left);
  const double px = (cut.display.native.x - left + cut.x0) * k, py = (cut.display.native.y - top + cut.y0) * k;
  RgbImage image = desktop.read(std::lround(px), std::lround(py), std::lround((cut.x1 - cut.x0) * k),
                                std::lround((cut.y1 - cut.y0) * k));
  if (image.width == cut.width && image.height == cut.height) return image;
  // Mixed scales: the picture is at one scale, the display at another.
  const QImage part(image.rgb.data(), int(image.width), int(image.height), int(image.width * 3), QImage::Format_RGB888);
  return rgbImageOf(part, cut);
}

} // namespace ombrino
