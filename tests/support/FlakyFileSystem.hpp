#pragma once
#include "core/ports/FileSystem.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace ombrino::test {

// Another file system (the real one, usually) with listings and removals that can be
// made to fail, and removals that can be made to do nothing.
class FlakyFileSystem final : public FileSystem {
public:
  explicit FlakyFileSystem(FileSystem& real) : real_(real) {}

  bool failingListings = false;               // every listing throws
  std::set<std::filesystem::path> unlistable; // listing these folders throws
  int failingRemovals = 0;                    // the next ones throw, removing nothing
  int ignoredRemovals = 0;                    // the next ones return as if done, removing nothing
  std::vector<std::filesystem::path> removed; // every removal asked for

  std::filesystem::path applicationSupportFolder() override { return real_.applicationSupportFolder(); }
  std::filesystem::path desktopFolder() override { return real_.desktopFolder(); }
  std::filesystem::path downloadsFolder() override { return real_.downloadsFolder(); }
  std::filesystem::path homeFolder() override { return real_.homeFolder(); }
  std::filesystem::path temporaryFolder() override { return real_.temporaryFolder(); }
  void createFolder(const std::filesystem::path& folder) override { real_.createFolder(folder); }
  std::vector<DirectoryEntry> list(const std::filesystem::path& folder, bool skipHidden) override {
    if (failingListings || unlistable.contains(folder)) throw FileSystemError("Permission denied: " + folder.string());
    return real_.list(folder, skipHidden);
  }
  bool exists(const std::filesystem::path& path) override { return real_.exists(path); }
  bool isFolder(const std::filesystem::path& path) override { return real_.isFolder(path); }
  bool isLink(const std::filesystem::path& path) override { return real_.isLink(path); }
  bool isWritable(const std::filesystem::path& path) override { return real_.isWritable(path); }
  FileAttributes attributes(const std::filesystem::path& path) override { return real_.attributes(path); }
  std::string read(const std::filesystem::path& file) override { return real_.read(file); }
  std::string readPrefix(const std::filesystem::path& file, size_t count) override {
    return real_.readPrefix(file, count);
  }
  void move(const std::filesystem::path& from, const std::filesystem::path& to) override { real_.move(from, to); }
  void remove(const std::filesystem::path& path) override {
    removed.push_back(path);
    if (failingRemovals > 0) {
      --failingRemovals;
      throw FileSystemError("Operation not permitted: " + path.string());
    }
    if (ignoredRemovals > 0) {
      --ignoredRemovals;
      return;
    }
    real_.remove(path);
  }

private:
  FileSystem& real_;
};

} // namespace ombrino::test
