#pragma once
#include "core/ports/DisplayServices.hpp"

#include <QImage>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace ombrino {

class ScreenGrabber;

// A picture of each screen as it is, taken through the capturer's own grabber before
// anything of the picker covers it, at the screen's pixels (the image's device-pixel
// ratio is the screen's scale). A screen that could not be taken is left out and logged.
QCoro::Task<std::map<uint32_t, QImage>> freezeScreens(std::shared_ptr<ScreenGrabber> grabber,
                                                      std::vector<Screen> screens);

} // namespace ombrino
