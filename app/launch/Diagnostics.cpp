#include "app/launch/Diagnostics.hpp"

#include <QCoreApplication>

#include <iostream>

namespace ombrino {

std::vector<DiagnosticMode> selectDiagnosticModes(const EnvironmentReader& environment) {
  std::vector<DiagnosticMode> modes;
  if (environment("KOBALUNE_SNAPSHOT_DIR")) modes.push_back(DiagnosticMode::panelSnapshot);
  if (environment("OMBRINO_SELFTEST_PHASE") == std::optional<std::string>("onedrive"))
    modes.push_back(DiagnosticMode::oneDrivePhase);
  if (environment("KOBALUNE_PICKER_SELFTEST")) modes.push_back(DiagnosticMode::pickerSelfTest);
  if (environment("KOBALUNE_UPDATE_SELFTEST")) modes.push_back(DiagnosticMode::updateSelfTest);
  if (environment("KOBALUNE_ONEDRIVE_SELFTEST")) modes.push_back(DiagnosticMode::oneDriveSelfTest);
  return modes;
}

void startDiagnosticMode(DiagnosticMode, AppModel&) {
  // The self-checks are not built yet: fail visibly instead of running as a normal app.
  std::cerr << "ombrino: this diagnostic mode is not available in this build\n";
  QCoreApplication::exit(1);
}

} // namespace ombrino
