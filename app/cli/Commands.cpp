#include "app/cli/Commands.hpp"

namespace ombrino::cli {

void registerCommands(CLI::App& app, std::optional<int>& exitCode) {
  addSettingsCommand(app, exitCode);
  addSpoolCommand(app, exitCode);
  addCaptureCommands(app, exitCode);
  addComposeCommand(app, exitCode);
  addUpdateCommand(app, exitCode);
  addReturnsCommand(app, exitCode);
  addPickCommand(app, exitCode);
  addAppCommands(app, exitCode);
}

} // namespace ombrino::cli
