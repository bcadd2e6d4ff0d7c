#pragma once
#include "core/base/AppSupportPaths.hpp"
#include "core/spool/CaptureSession.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino {

class FileSystem;

// The repairs the spool store runs when it opens the spool or lists the archive.
// They never delete a capture or a manifest: damage is moved aside under a new name
// and logged (category "spool"); only leftover ".tmp" files are deleted.
namespace SpoolRecovery {

struct SessionFolder {
  Uuid id;
  std::filesystem::path path;  // as listed: the name may spell the UUID in lower case
};

void supersedeSpoolArchiveOverlaps(const AppSupportPaths& paths, FileSystem& fileSystem);
void finishInterruptedArchives(const AppSupportPaths& paths, FileSystem& fileSystem);
std::vector<Uuid> listUUIDDirectories(const std::filesystem::path& folder, FileSystem& fileSystem);
std::vector<SessionFolder> listSessionFolders(const std::filesystem::path& folder, FileSystem& fileSystem);
CaptureSession reconcileSessionDirectory(const std::filesystem::path& folder, const Uuid& id,
                                         SessionState assumedStateIfRebuilt, FileSystem& fileSystem);
CaptureSession rebuildManifest(const std::filesystem::path& folder, const Uuid& id, SessionState assumedState,
                               FileSystem& fileSystem);
std::optional<Capture> recoverCapture(const std::filesystem::path& png, FileSystem& fileSystem);
std::vector<std::filesystem::path> listCapturePNGs(const std::filesystem::path& folder, FileSystem& fileSystem);
bool isCapturePNGName(std::string_view name);
bool deleteStrayTmpFiles(const std::filesystem::path& folder, FileSystem& fileSystem);

// One rename(2); the system's error text on failure. Moves inside the storage root
// must be single atomic renames, never the copy a cross-volume move falls back to.
std::optional<std::string> renameItem(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace SpoolRecovery
} // namespace ombrino
