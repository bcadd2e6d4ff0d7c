/*
 * Reads the launch's diagnostic wishes from environment variables: the self-check modes to run,
 * whether the launch is diagnostic at all, and the panel snapshot folder.
 */
#include "app/launch/DiagnosticModes.hpp"

namespace ombrino {

std::vector<DiagnosticMode> selectDiagnosticModes(const EnvironmentReader& reader) {
  // An empty value is no value.
  const auto environment = [&reader](const char* name) {
    auto value = reader(name);
    // A variable set to the empty text becomes nullopt here, so it selects no mode.
    return value && !value->empty() ? value : std::nullopt;
  };
  std::vector<DiagnosticMode> modes;
  // The order of these pushes is the order runChecks runs the modes.
  if (environment("KOBALUNE_SNAPSHOT_DIR")) modes.push_back(DiagnosticMode::panelSnapshot);
  // Only the exact text "onedrive" selects this mode. Any other non-empty value still marks the
  // launch diagnostic below.
  if (environment("OMBRINO_SELFTEST_PHASE") == std::optional<std::string>("onedrive"))
    modes.push_back(DiagnosticMode::oneDrivePhase);
  if (environment("KOBALUNE_PICKER_SELFTEST")) modes.push_back(DiagnosticMode::pickerSelfTest);
  if (environment("KOBALUNE_UPDATE_SELFTEST")) modes.push_back(DiagnosticMode::updateSelfTest);
  if (environment("KOBALUNE_ONEDRIVE_SELFTEST")) modes.push_back(DiagnosticMode::oneDriveSelfTest);
  return modes;
}

LaunchOptions readLaunchOptions(const EnvironmentReader& environment) {
  LaunchOptions options;
  options.modes = selectDiagnosticModes(environment);
  // One non-empty variable is enough, even one whose value no mode accepts.
  for (const char* name : {"KOBALUNE_PICKER_SELFTEST", "KOBALUNE_SNAPSHOT_DIR", "KOBALUNE_UPDATE_SELFTEST",
                           "KOBALUNE_ONEDRIVE_SELFTEST", "OMBRINO_SELFTEST_PHASE"})
    if (auto value = environment(name); value && !value->empty()) options.diagnostic = true; // empty = not set
  if (auto folder = environment("KOBALUNE_SNAPSHOT_DIR"); folder && !folder->empty()) options.snapshotFolder = *folder;
  return options;
}

} // namespace ombrino
