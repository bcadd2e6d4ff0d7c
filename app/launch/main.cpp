/*
 * Chooses the process's mode in order: a snapshot folder from the launch options, then a
 * subcommand whose exit code ends main, else the tray app.
 */
#include "app/cli/Commands.hpp"
#include "app/launch/Application.hpp"
#include "app/launch/PanelSnapshots.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

int main(int argc, char** argv) {
  const auto options = ombrino::readLaunchOptions(ombrino::processEnvironment());
  if (!options.snapshotFolder.empty()) return ombrino::runSnapshotMode(argc, argv, options.snapshotFolder);
  if (auto exitCode = ombrino::cli::run(argc, argv)) return *exitCode;
  return ombrino::runApplication(argc, argv, options);
}
