#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrino {

// The self-checks the environment can ask for instead of a normal launch. A variable set
// to the empty text counts as not set.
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

// What the environment asks of this launch, read once when the program starts and handed
// down: nothing below the launch reads a diagnostic variable.
struct LaunchOptions {
  std::vector<DiagnosticMode> modes;
  // Any diagnostic variable is set, even to a value no mode takes: the launch registers
  // no hot key and schedules no update check.
  bool diagnostic = false;
  std::filesystem::path snapshotFolder; // KOBALUNE_SNAPSHOT_DIR; empty when not set
};
LaunchOptions readLaunchOptions(const EnvironmentReader& environment);

} // namespace ombrino
