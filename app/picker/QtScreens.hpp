#pragma once
#include "core/ports/DisplayServices.hpp"

#include <vector>

class QScreen;

namespace ombrino {

// The display layout as Qt sees it, in window-system space: origin at the bottom-left of
// the primary screen, y up. Display identifiers are the RandR outputs behind the screens
// (the screen's position in the list when the server names none).
class QtScreens final : public DisplayServices {
public:
  std::vector<Screen> screens() override;
  uint32_t mainDisplayID() override;
  bool isActive(uint32_t displayID) override;
  std::optional<Rect> bounds(uint32_t displayID) override;  // global display space

  // Qt's screens with the primary first.
  static std::vector<QScreen*> orderedScreens();
  // The primary screen's Qt geometry, which anchors window-system space.
  static Rect primaryGeometry();
  static Rect qtGeometry(const QScreen* screen);
  static uint32_t displayID(const QScreen* screen, size_t index);
};

} // namespace ombrino
