#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrino {

class AppModel;
struct LaunchParts;

// The self-checks the environment can ask for instead of a normal launch.
enum class DiagnosticMode {
  panelSnapshot,    // KOBALUNE_SNAPSHOT_DIR, any value
  oneDrivePhase,    // OMBRINO_SELFTEST_PHASE, exactly "onedrive"
  pickerSelfTest,   // KOBALUNE_PICKER_SELFTEST, any value
  updateSelfTest,   // KOBALUNE_UPDATE_SELFTEST, any value
  oneDriveSelfTest, // KOBALUNE_ONEDRIVE_SELFTEST, any value
};

using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The modes to start, in the order they start.
std::vector<DiagnosticMode> selectDiagnosticModes(const EnvironmentReader& environment);

// A fresh private storage root under the temporary folder for a diagnostic launch.
std::filesystem::path diagnosticRoot();

// Runs the selected self-checks one after the other once the application runs, each
// printing one line per step, then ends the process: 0 when every step passed, else 1.
// The panel snapshot is the panel's own and is left to it; both OneDrive variables ask
// for the same check, made once.
void startDiagnostics(const std::vector<DiagnosticMode>& modes, AppModel& model, const LaunchParts& parts);

} // namespace ombrino
