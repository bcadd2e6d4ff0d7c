#pragma once
#include "core/ports/FileSystem.hpp"

#include <functional>
#include <optional>
#include <string>

namespace ombrino {

using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment processEnvironment();

// The file system of a Linux desktop: XDG folders, statx birth times, POSIX renames.
class LinuxFileSystem final : public FileSystem {
public:
  explicit LinuxFileSystem(Environment environment = processEnvironment());

  std::filesystem::path applicationSupportFolder() override; // $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path desktopFolder() override;            // XDG user dirs, else ~/Desktop
  std::filesystem::path downloadsFolder() override;          // XDG user dirs, else ~/Downloads
  std::filesystem::path homeFolder() override;
  std::filesystem::path temporaryFolder() override; // $TMPDIR or /tmp
  std::filesystem::path configFolder();             // $XDG_CONFIG_HOME or ~/.config

  void createFolder(const std::filesystem::path& folder) override;
  std::vector<DirectoryEntry> list(const std::filesystem::path& folder, bool skipHidden) override;
  bool exists(const std::filesystem::path& path) override;
  bool isFolder(const std::filesystem::path& path) override;
  bool isLink(const std::filesystem::path& path) override;
  bool isWritable(const std::filesystem::path& path) override;
  FileAttributes attributes(const std::filesystem::path& path) override;
  std::string read(const std::filesystem::path& file) override;
  std::string readPrefix(const std::filesystem::path& file, size_t count) override;
  void move(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void remove(const std::filesystem::path& path) override;

private:
  std::filesystem::path userDir(const char* key, const char* fallback);
  Environment environment_;
};

} // namespace ombrino
