#pragma once
#include <filesystem>
#include <optional>

namespace ombrino {

enum class HeadlessCommand { capture, pickRegion, send };

// One model command run in this process when no Ombrino runs: the storage root's lock is
// taken, the model is built and started as the app builds it (without the hot key, the
// update schedule or the bus name) and the command runs on it. Prints the status line;
// returns 0 when the command did what was asked.
int runHeadless(HeadlessCommand command, const std::optional<std::filesystem::path>& root);

} // namespace ombrino
