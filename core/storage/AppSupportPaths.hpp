#pragma once
#include "core/base/Uuid.hpp"

#include <filesystem>
#include <optional>

namespace ombrino {

class FileSystem;

// The five folders the system works in. spool and archive always derive from root.
struct AppSupportPaths {
  std::filesystem::path root;
  std::filesystem::path spool;
  std::filesystem::path archive;
  std::filesystem::path outbox;
  std::filesystem::path watchFolder;

  // Derives spool and archive and creates all five folders; throws the platform's
  // FileSystemError on the first folder that cannot be created.
  AppSupportPaths(std::filesystem::path root, std::filesystem::path outbox, std::filesystem::path watchFolder,
                  FileSystem& fileSystem);

  static AppSupportPaths standard(FileSystem& fileSystem);
  // On the given root, or the standard one when none is given; creates the five folders.
  static AppSupportPaths onRoot(const std::optional<std::filesystem::path>& root, std::filesystem::path outbox,
                                std::filesystem::path watchFolder, FileSystem& fileSystem);
  static std::filesystem::path standardRoot(FileSystem& fileSystem); // not created

  std::filesystem::path sessionDirectory(const Uuid& id) const { return spool / id.text(); }
  std::filesystem::path archiveDirectory(const Uuid& id) const { return archive / id.text(); }

  friend bool operator==(const AppSupportPaths&, const AppSupportPaths&) = default;
};

} // namespace ombrino
