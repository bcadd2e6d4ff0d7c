#pragma once
#include "app/launch/DiagnosticModes.hpp"

namespace ombrino {

// Starts the tray application: no main window, the tray icon is its presence. Builds the
// model, runs its start-up sequence once the event loop runs, and returns the loop's exit
// code.
// options: what the environment asked of this launch.
int runApplication(int argc, char** argv, const LaunchOptions& options);

} // namespace ombrino
