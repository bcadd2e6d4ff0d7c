/*
 * Builds the working folders and creates them on disk: spool and archive are always derived under
 * root, while outbox and watch folder are passed in. standard takes the root, Desktop and
 * Downloads folders from FileSystem, and onRoot uses the standard root when none is given.
 */
#include "core/storage/AppSupportPaths.hpp"

#include "core/ports/FileSystem.hpp"

namespace ombrino {

AppSupportPaths::AppSupportPaths(std::filesystem::path rootFolder, std::filesystem::path outboxFolder,
                                 std::filesystem::path watch, FileSystem& fileSystem)
    : root(std::move(rootFolder)), spool(root / "spool"), archive(root / "archive"), outbox(std::move(outboxFolder)),
      watchFolder(std::move(watch)) {
  // Root is created first because spool and archive live inside it; a throw stops at the failing
  // folder and leaves the ones already created in place.
  for (const auto* folder : {&root, &spool, &archive, &outbox, &watchFolder}) fileSystem.createFolder(*folder);
}

std::filesystem::path AppSupportPaths::standardRoot(FileSystem& fileSystem) {
  return fileSystem.applicationSupportFolder() / "Kobalune";
}

AppSupportPaths AppSupportPaths::standard(FileSystem& fileSystem) {
  return onRoot(std::nullopt, fileSystem.desktopFolder(), fileSystem.downloadsFolder(), fileSystem);
}

AppSupportPaths AppSupportPaths::onRoot(const std::optional<std::filesystem::path>& root, std::filesystem::path outbox,
                                        std::filesystem::path watchFolder, FileSystem& fileSystem) {
  return AppSupportPaths(root ? *root : standardRoot(fileSystem), std::move(outbox), std::move(watchFolder),
                         fileSystem);
}

} // namespace ombrino
