#pragma once
#include "app/launch/LaunchModel.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

namespace ombrino {

class Services;

// The parts a model is built from on this desktop, for the tray app and for a command
// that runs the model without it, on the composition root's file system, settings and
// displays. Needs the QApplication on the X server Services connected to. Without hot keys
// nothing is grabbed; without updates no update checker is made.
struct DesktopOptions {
  bool hotkeys = true;
  bool updates = true;
};
LaunchParts makeDesktopParts(Services& services, const Environment& environment, DesktopOptions options = {});

} // namespace ombrino
