#include "app/launch/DiagnosticModes.hpp"

namespace ombrino {

std::vector<DiagnosticMode> selectDiagnosticModes(const EnvironmentReader& reader) {
  // An empty value is no value.
  const auto environment = [&reader](const char* name) {
    auto value = reader(name);
    return value && !value->empty() ? value : std::nullopt;
  };
  std::vector<DiagnosticMode> modes;
  if (environment("KOBALUNE_SNAPSHOT_DIR")) modes.push_back(DiagnosticMode::panelSnapshot);
  if (environment("OMBRINO_SELFTEST_PHASE") == std::optional<std::string>("onedrive"))
    modes.push_back(DiagnosticMode::oneDrivePhase);
  if (environment("KOBALUNE_PICKER_SELFTEST")) modes.push_back(DiagnosticMode::pickerSelfTest);
  if (environment("KOBALUNE_UPDATE_SELFTEST")) modes.push_back(DiagnosticMode::updateSelfTest);
  if (environment("KOBALUNE_ONEDRIVE_SELFTEST")) modes.push_back(DiagnosticMode::oneDriveSelfTest);
  return modes;
}

} // namespace ombrino
