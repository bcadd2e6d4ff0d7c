/*
 * Takes a picture of each screen on a worker through the grabber, at the frame size times the
 * backing scale. Each RGB buffer becomes a QImage keyed by display ID. Screens without an ID are
 * skipped, and a grab that throws is logged and leaves that screen out, so the map may be partial
 * or empty.
 */
#include "app/picker/FrozenScreens.hpp"

#include "app/model/Async.hpp"
#include "core/ports/Log.hpp"
#include "core/ports/ScreenGrabber.hpp"

#include <cmath>
#include <cstring>

namespace ombrino {

namespace {

QImage toQImage(const RgbImage& image, double scale) {
  QImage out(int(image.width), int(image.height), QImage::Format_RGB888);
  for (int y = 0; y < out.height(); ++y)
    std::memcpy(out.scanLine(y), image.rgb.data() + size_t(y) * size_t(image.width) * 3, size_t(image.width) * 3);
  // With the ratio set to the scale, the image paints at the screen's size in points.
  out.setDevicePixelRatio(scale);
  return out;
}

} // namespace

QCoro::Task<std::map<uint32_t, QImage>> freezeScreens(std::shared_ptr<ScreenGrabber> grabber,
                                                      std::vector<Screen> screens) {
  auto frozen = runInBackground([grabber, screens] {
    std::map<uint32_t, QImage> pictures;
    for (const auto& screen : screens) {
      if (!screen.displayID) continue;
      const Rect whole{0, 0, screen.frame.width, screen.frame.height};
      try {
        // For example, a 1440×900 frame at scale 2 asks for a 2880×1800 grab.
        auto image = grabber->grab(*screen.displayID, whole, std::lround(whole.width * screen.backingScale),
                                   std::lround(whole.height * screen.backingScale));
        pictures.emplace(*screen.displayID, toQImage(image, screen.backingScale));
      } catch (const std::exception& e) {
        Log::error("ui", "The picker shows display " + std::to_string(*screen.displayID) +
                             " without its picture: " + e.what());
      }
    }
    return pictures;
  });
  co_return co_await std::move(frozen);
}

} // namespace ombrino
