#pragma once
#include "core/ports/ScreenGrabber.hpp"
#include "platform/linux/wayland/PortalScreenGrabber.hpp"

#include <atomic>

namespace ombrino {

class MonitorDisplays;

// Screenshots through KWin's own org.kde.KWin.ScreenShot2 interface on KDE Plasma: the
// region only, at each output's native resolution, without the pointer, no file and no
// dialog. KWin serves it to applications whose desktop file lists the interface among
// X-KDE-DBUS-Restricted-Interfaces; where it refuses this one, the portal takes over.
class KWinScreenGrabber final : public ScreenGrabber {
public:
  explicit KWinScreenGrabber(MonitorDisplays& displays) : displays_(displays), portal_(displays) {}

  // Whether this session's KWin offers the interface.
  static bool offered();

  bool isScreenRecordingGranted() override;
  std::string permissionAdvice() override;
  std::vector<ShareableDisplay> shareableDisplays() override;
  RgbImage grab(uint32_t displayID, const Rect& sourceRect, int64_t width, int64_t height) override;

private:
  MonitorDisplays& displays_;
  PortalScreenGrabber portal_;
  std::atomic<bool> unauthorised_{false}; // KWin turned this program away; grabs run on any thread
};

} // namespace ombrino
