/*
 * Takes one screenshot. It checks permission, then finds the region's display among the grabber's
 * shareable displays. When most of the region still lies on that display's frame, the region is
 * clipped to the frame. It is then converted to display-local points and, through the current
 * display mode, to pixels. Finally it is grabbed and PNG-encoded. Every failure leaves as a
 * KobaluneError: grabber and encoder exceptions are rewrapped as captureFailed, while the
 * grabber's own KobaluneErrors pass through unchanged.
 */
#include "core/capture/ScreenCapturer.hpp"

#include "core/base/KobaluneError.hpp"
#include "core/capture/PngEncoder.hpp"
#include "core/ports/DisplayServices.hpp"
#include "core/ports/ScreenGrabber.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace ombrino {

namespace {

// Returns the overlap of two rectangles. Rectangles that only touch or lie apart give none,
// because a zero width or height counts as no overlap.
std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

} // namespace

bool ScreenCapturer::isScreenRecordingGranted() const { return grabber_.isScreenRecordingGranted(); }

void ScreenCapturer::clearStoredRefusal() const { grabber_.clearStoredRefusal(); }

std::string ScreenCapturer::permissionAdvice() const { return grabber_.permissionAdvice(); }

CapturedImage ScreenCapturer::capture(const CaptureRegion& region) const {
  if (!grabber_.isScreenRecordingGranted()) throw KobaluneError::screenRecordingNotGranted();

  std::vector<ShareableDisplay> displays;
  try {
    displays = grabber_.shareableDisplays();
  } catch (const std::exception& e) {
    throw KobaluneError::captureFailed(e.what());
  }
  auto display = std::find_if(displays.begin(), displays.end(),
                              [&](const ShareableDisplay& d) { return d.displayID == region.displayID; });
  if (display == displays.end()) throw KobaluneError::displayNoLongerConnected(region.displayID);

  // A display that moved or shrank a little still gets its capture, cut to what is on it.
  const Rect& frame = display->frame;
  Rect r = region.rect;
  if (!frame.contains(r)) {
    double area = r.width * r.height;
    auto overlap = intersection(frame, r);
    // The region is kept only if at least 80 % of its area lies on the display. A 100x100 region
    // with 85x100 on screen is cut to that 85x100, while 70x100 fails. A zero or NaN area also
    // fails.
    if (!(area > 0) || !overlap || overlap->width * overlap->height / area < 0.8)
      throw KobaluneError::displayNoLongerConnected(display->displayID);
    r = *overlap;
  }
  // The grabber takes coordinates relative to the display's top-left corner: with a frame origin
  // of 1440,0, a region at x 1500 gives a source x of 60.
  Rect source{r.minX() - frame.minX(), r.minY() - frame.minY(), r.width, r.height};

  auto mode = displays_.displayMode(display->displayID);
  if (!mode) throw KobaluneError::captureFailed("no display mode for displayID " + std::to_string(display->displayID));
  if (mode->width < 1)
    throw KobaluneError::captureFailed("display mode width is 0 for displayID " + std::to_string(display->displayID));
  // The ratio of pixels to points comes from the current mode. For example, 2880 pixels over 1440
  // points gives 2, so a 300x200 point source is grabbed at 600x400 pixels.
  double ratio = double(mode->pixelWidth) / double(mode->width);
  auto width = int64_t(std::round(ratio * source.width));
  auto height = int64_t(std::round(ratio * source.height));

  RgbImage image;
  try {
    image = grabber_.grab(display->displayID, source, width, height);
  } catch (const KobaluneError&) {
    throw; // a refusal the grabber only learns by asking (a desktop portal)
  } catch (const std::exception& e) {
    throw KobaluneError::captureFailed(e.what());
  }

  CapturedImage result;
  try {
    result.pngData = encodePng(image);
  } catch (const PngEncodeError& e) {
    // The encoder's stage selects one of two fixed messages; libspng's own error text is not
    // passed on.
    throw KobaluneError::captureFailed(e.stage() == PngEncodeError::Stage::create
                                           ? "could not create PNG image destination"
                                           : "PNG encoding failed to finalize");
  }
  result.pixelWidth = image.width;
  result.pixelHeight = image.height;
  // The scale recorded is the current mode's ratio, not the capturedScale stored in the region.
  result.scale = ratio;
  return result;
}

} // namespace ombrino
