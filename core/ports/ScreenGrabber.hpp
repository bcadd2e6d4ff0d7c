#pragma once
#include "core/base/Geometry.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrino {

// A display the capture service can take pixels from.
struct ShareableDisplay {
  uint32_t displayID = 0;
  Rect frame; // global display space, points
};

// 8-bit RGB pixels, rows top to bottom, no padding between rows.
struct RgbImage {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> rgb;
};

// The window system's screenshot service. Failures are thrown as std::exception whose
// what() is the text shown to the user after the capture failure sentence.
class ScreenGrabber {
public:
  virtual ~ScreenGrabber() = default;
  // Never prompts.
  virtual bool isScreenRecordingGranted() = 0;
  // The sentence the settings command shows: whether this desktop asks for the permission
  // and where the user grants it, in the desktop's own words.
  virtual std::string permissionAdvice() = 0;
  // Forgets a refusal the desktop keeps, so that it asks again at the next screenshot;
  // nothing where none is kept. Never prompts.
  virtual void clearStoredRefusal() {}
  virtual std::vector<ShareableDisplay> shareableDisplays() = 0;
  // sourceRect is display-local, in points; width and height are the wanted size in pixels.
  // The image may come back smaller where the request runs past the display's edge.
  virtual RgbImage grab(uint32_t displayID, const Rect& sourceRect, int64_t width, int64_t height) = 0;
};

} // namespace ombrino
