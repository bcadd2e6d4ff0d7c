#pragma once
#include "core/capture/CaptureRegion.hpp"
#include "core/capture/CapturedImage.hpp"

#include <string>

namespace ombrino {

class DisplayServices;
class ScreenGrabber;

// Takes one screenshot of a region. Holds nothing between calls: the display list and
// mode are read anew every time. capture() blocks, so callers run it off the main thread.
class ScreenCapturer {
public:
  ScreenCapturer(DisplayServices& displays, ScreenGrabber& grabber) : displays_(displays), grabber_(grabber) {}

  bool isScreenRecordingGranted() const;
  std::string permissionAdvice() const;
  void clearStoredRefusal() const;
  // Throws KobaluneError.
  CapturedImage capture(const CaptureRegion& region) const;

private:
  DisplayServices& displays_;
  ScreenGrabber& grabber_;
};

} // namespace ombrino
