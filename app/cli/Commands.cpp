#include "app/cli/Commands.hpp"

namespace ombrino::cli {

void registerCommands(CLI::App& app, std::optional<int>& exitCode) {
  (void)app;
  (void)exitCode;
}

} // namespace ombrino::cli
