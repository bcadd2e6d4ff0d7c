#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

namespace ombrino {

// Hidden files a send leaves in the output or OneDrive folder when the process dies
// mid-write: a PDF's temporary file (today's name and the two of earlier versions) and the
// writability probe. The sync client would upload them, so they are removed at launch and
// before each send; nothing else is ever touched.
namespace LeftoverFiles {

// ".ombrino-<UUID>.tmp", ".kobalune-<UUID>.pdf", ".tmp-<UUID>-.kobalune-<UUID>.pdf",
// ".ombrino-probe-<UUID>" and ".ombrino-probe-<UUID>.tmp", UUIDs in upper case.
bool isLeftoverName(std::string_view name);

// Removes them from the folder, except a file that is still being written; each removal
// is logged. Returns the paths removed.
std::vector<std::filesystem::path> removeFrom(const std::filesystem::path& folder);

} // namespace LeftoverFiles
} // namespace ombrino
