#pragma once
#include "core/ports/ScreenGrabber.hpp"

#include <atomic>

namespace ombrino {

class MonitorDisplays;

// Screenshots through the desktop portal, which hands over the whole desktop: the region
// is cut from it in the compositor's layout (decoding the picture only that far) and, only where the picture's scale differs
// from the display's (mixed scales), resampled to the display's pixels.
class PortalScreenGrabber final : public ScreenGrabber {
public:
  // How long a capture waits for the desktop: a permission dialog nobody answers (GNOME
  // closes its own after 25 s and then never answers) ends the wait.
  static constexpr int answerTimeoutMs = 30'000;

  explicit PortalScreenGrabber(MonitorDisplays& displays, int timeoutMs = answerTimeoutMs)
      : displays_(displays), timeoutMs_(timeoutMs) {}

  // False only where the desktop asks for permission (GNOME) and the permission store holds
  // its refusal; with no answer stored, the first capture lets the desktop ask (and a
  // capture after a refusal asks again). Other desktops' portals do not consult the store.
  bool isScreenRecordingGranted() override;
  // Also tells a refusal of this process's last screenshot (GNOME refuses an application
  // that is not in front, and stores nothing).
  std::string permissionAdvice() override;
  // Removes a stored "no" from the permission store.
  void clearStoredRefusal() override;
  std::vector<ShareableDisplay> shareableDisplays() override;
  // Throws KobaluneError::screenRecordingNotGranted when a desktop that asks refuses; any
  // other answer without a picture, or none in time, is a failure.
  RgbImage grab(uint32_t displayID, const Rect& sourceRect, int64_t width, int64_t height) override;

private:
  MonitorDisplays& displays_;
  int timeoutMs_;
  std::atomic<bool> refused_{false}; // the desktop's last answer; grabs run on any thread
};

} // namespace ombrino
