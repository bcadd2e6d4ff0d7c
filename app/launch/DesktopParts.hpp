#pragma once
#include "app/launch/LaunchModel.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

#include <memory>

namespace ombrino {

class XcbConnection;

// The parts a model is built from on this desktop, for the tray app and for a command
// that runs the model without it. Needs the QApplication on the connection's server.
// Without hot keys nothing is grabbed; without updates no update checker is made.
struct DesktopOptions {
  bool hotkeys = true;
  bool updates = true;
};
LaunchParts makeDesktopParts(std::shared_ptr<XcbConnection> connection, const Environment& environment,
                             DesktopOptions options = {});

} // namespace ombrino
