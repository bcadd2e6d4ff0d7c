#pragma once

namespace ombrino {

// Starts the menu-bar (tray) application and runs its event loop.
int runMenuBarApp(int argc, char** argv);

} // namespace ombrino
