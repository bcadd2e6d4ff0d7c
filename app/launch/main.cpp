#include "app/cli/Commands.hpp"
#include "app/launch/Application.hpp"
#include "app/launch/PanelSnapshots.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* snapshots = std::getenv("KOBALUNE_SNAPSHOT_DIR"); snapshots && *snapshots)
    return ombrino::runSnapshotMode(argc, argv, snapshots);
  if (auto exitCode = ombrino::cli::run(argc, argv)) return *exitCode;
  return ombrino::runApplication(argc, argv);
}
