#include "app/cli/Commands.hpp"

namespace ombrino::cli {

void registerCommands(CLI::App& app, std::optional<int>& exitCode) {
  addPickCommand(app, exitCode);
}

} // namespace ombrino::cli
