#pragma once
#include "app/launch/DiagnosticModes.hpp"

#include <filesystem>
#include <vector>

namespace ombrino {

class AppModel;
struct LaunchParts;

// A fresh private storage root under the temporary folder for a diagnostic launch.
std::filesystem::path diagnosticRoot();

// Runs the selected self-checks one after the other once the application runs, each
// printing one line per step, then ends the process: 0 when every step passed, else 1.
// The panel snapshot is the panel's own and is left to it; both OneDrive variables ask
// for the same check, made once.
void startDiagnostics(const std::vector<DiagnosticMode>& modes, AppModel& model, const LaunchParts& parts);

} // namespace ombrino
