#pragma once
#include "core/ports/ScreenGrabber.hpp"

namespace ombrino {

class MonitorDisplays;

// Screenshots straight from a wlroots compositor (wlr-screencopy): only the region, of one
// output at that output's own scale, without the pointer, into shared memory. The
// compositor hands these to any client, so there is no permission to ask for.
class ScreencopyScreenGrabber final : public ScreenGrabber {
public:
  explicit ScreencopyScreenGrabber(MonitorDisplays& displays) : displays_(displays) {}

  // Whether the compositor named by WAYLAND_DISPLAY offers screencopy.
  static bool offered();

  bool isScreenRecordingGranted() override { return true; }
  std::string permissionAdvice() override;
  std::vector<ShareableDisplay> shareableDisplays() override;
  // The image has the compositor's own size for the region at the output's scale.
  RgbImage grab(uint32_t displayID, const Rect& sourceRect, int64_t width, int64_t height) override;

private:
  MonitorDisplays& displays_;
};

} // namespace ombrino
