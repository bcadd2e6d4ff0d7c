/*
 * Converts a rectangle drawn on a screen into a stored capture region, and checks whether a stored
 * region can still be captured; both ask DisplayServices about the displays as they are now.
 */
#include "core/capture/CaptureRegion.hpp"

#include "core/ports/DisplayServices.hpp"
#include "core/storage/SettingsKeys.hpp"

#include <cmath>

namespace ombrino {

CaptureRegion CaptureRegion::fromAppKit(const Rect& rect, const Screen& screen, DisplayServices& displays) {
  uint32_t id = screen.displayID ? *screen.displayID : displays.mainDisplayID();
  auto screens = displays.screens();
  // The first listed screen gives the height the y axis is flipped against; when no screens are
  // listed, the drawing screen's own height is used.
  double primaryHeight = screens.empty() ? screen.frame.height : screens.front().frame.height;
  double width = std::fabs(rect.width), height = std::fabs(rect.height);
  // The top edge at y + height in y-up space becomes primaryHeight - y - height: with a primary
  // height of 1000, y 100 and height 200, the new y is 700. Only the size is made positive with
  // fabs; x is kept as given.
  return CaptureRegion{id, Rect{rect.x, primaryHeight - rect.y - height, width, height}, screen.backingScale};
}

bool CaptureRegion::isStillValid(DisplayServices& displays) const {
  // Written this way round, NaN sizes fail too.
  if (!(rect.width >= minimumSize && rect.height >= minimumSize)) return false;
  if (!displays.isActive(displayID)) return false;
  auto bounds = displays.bounds(displayID);
  return bounds && bounds->contains(rect);
}

std::string CaptureRegion::defaultsKey() { return SettingsKeys::region(); }

} // namespace ombrino
