#pragma once
#include <memory>

namespace ombrino {

class XcbConnection;
class XcbDisplayServices;

// The X server named by $DISPLAY; throws std::runtime_error when none answers.
std::shared_ptr<XcbConnection> connectToX();

// The displays with one pixel per point, or null when a scale setting may give a display
// another ratio: only Qt can tell the scales then. The one place that decides it; Qt-free,
// so the light entry decides the same way as the full program.
std::unique_ptr<XcbDisplayServices> unitScaleDisplays(const std::shared_ptr<XcbConnection>& connection);

} // namespace ombrino
