#pragma once
#include "core/ports/ScreenGrabber.hpp"

#include <atomic>

namespace ombrino {

class MonitorDisplays;

// Screenshots through the desktop portal, which hands over the whole desktop: the region
// is cut from it in the compositor's layout and, only where the picture's scale differs
// from the display's (mixed scales), resampled to the display's pixels.
class PortalScreenGrabber final : public ScreenGrabber {
public:
  explicit PortalScreenGrabber(MonitorDisplays& displays) : displays_(displays) {}

  // False only when the permission store holds a refusal; with no answer stored, the
  // first capture lets the desktop ask (and a capture after a refusal asks again).
  bool isScreenRecordingGranted() override;
  // Also tells a refusal of this process's last screenshot (GNOME refuses an application
  // that is not in front, and stores nothing).
  std::string permissionAdvice() override;
  // Removes a stored "no" from the permission store.
  void clearStoredRefusal() override;
  std::vector<ShareableDisplay> shareableDisplays() override;
  // Throws KobaluneError::screenRecordingNotGranted when the desktop refuses.
  RgbImage grab(uint32_t displayID, const Rect& sourceRect, int64_t width, int64_t height) override;

private:
  MonitorDisplays& displays_;
  std::atomic<bool> refused_{false}; // the desktop's last answer; grabs run on any thread
};

} // namespace ombrino
