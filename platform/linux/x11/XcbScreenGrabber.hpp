#pragma once
#include "core/ports/ScreenGrabber.hpp"

#include <memory>

namespace ombrino {

class XcbDisplayServices;

// Screenshots of the X root window: MIT-SHM when the server shares memory with us, plain
// GetImage otherwise (a remote display). The X server never draws the pointer into them.
class XcbScreenGrabber final : public ScreenGrabber {
public:
  explicit XcbScreenGrabber(XcbDisplayServices& displays, bool allowSharedMemory = true)
      : displays_(displays), allowSharedMemory_(allowSharedMemory) {}

  // Granted whenever an X server is reachable; a Wayland session without X has none.
  bool isScreenRecordingGranted() override;
  std::string permissionAdvice() override;
  std::vector<ShareableDisplay> shareableDisplays() override;
  RgbImage grab(uint32_t displayID, const Rect& sourceRect, int64_t width, int64_t height) override;

  // Whether the last grab went through shared memory.
  bool lastGrabUsedSharedMemory() const { return lastShared_; }

private:
  XcbDisplayServices& displays_;
  bool allowSharedMemory_;
  bool lastShared_ = false;
};

} // namespace ombrino
