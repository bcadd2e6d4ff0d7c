#pragma once
#include "core/base/AppSupportPaths.hpp"
#include "core/spool/CaptureSession.hpp"
#include "core/base/KobaluneError.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/support/NoisePng.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace ombrino::test {

inline std::string makePng(uint32_t width, uint32_t height) { return noisePng(width, height); }

// A session as its manifest reads back: dates lose their fractions of a second.
inline CaptureSession withWholeSeconds(CaptureSession s) {
  s.createdAt = truncatedToSeconds(s.createdAt);
  for (auto& c : s.captures) c.capturedAt = truncatedToSeconds(c.capturedAt);
  return s;
}

inline AppSupportPaths pathsUnder(const std::filesystem::path& root, FileSystem& fileSystem) {
  return AppSupportPaths(root / "Kobalune", root / "Desktop", root / "Downloads", fileSystem);
}

// Runs the body and returns the KobaluneError it throws.
inline KobaluneError errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const KobaluneError& e) {
    return e;
  }
  ADD_FAILURE() << "no KobaluneError was thrown";
  return KobaluneError::noCommentedReturns();
}

inline std::vector<std::string> entryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A tmpfs mounted for one test, so it can be turned read-only: root passes every
// permission check, but not a read-only file system.
class ScratchMount {
public:
  explicit ScratchMount(std::filesystem::path where) : where_(std::move(where)) {
    std::filesystem::create_directories(where_);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=16m") == 0;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool makeReadOnly() {
    return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16m") == 0;
  }
  const std::filesystem::path& path() const { return where_; }

private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

// The real file system, except that chosen folders cannot be listed and removals can be refused.
class FlakyFileSystem final : public FileSystem {
public:
  LinuxFileSystem real;
  std::set<std::filesystem::path> unlistable;
  bool refuseRemovals = false;

  std::filesystem::path applicationSupportFolder() override { return real.applicationSupportFolder(); }
  std::filesystem::path desktopFolder() override { return real.desktopFolder(); }
  std::filesystem::path downloadsFolder() override { return real.downloadsFolder(); }
  std::filesystem::path homeFolder() override { return real.homeFolder(); }
  std::filesystem::path temporaryFolder() override { return real.temporaryFolder(); }
  void createFolder(const std::filesystem::path& f) override { real.createFolder(f); }
  std::vector<DirectoryEntry> list(const std::filesystem::path& f, bool skipHidden) override {
    if (unlistable.count(f)) throw FileSystemError("Permission denied: " + f.string());
    return real.list(f, skipHidden);
  }
  bool exists(const std::filesystem::path& p) override { return real.exists(p); }
  bool isFolder(const std::filesystem::path& p) override { return real.isFolder(p); }
  bool isLink(const std::filesystem::path& p) override { return real.isLink(p); }
  bool isWritable(const std::filesystem::path& p) override { return real.isWritable(p); }
  FileAttributes attributes(const std::filesystem::path& p) override { return real.attributes(p); }
  std::string read(const std::filesystem::path& f) override { return real.read(f); }
  void move(const std::filesystem::path& a, const std::filesystem::path& b) override { real.move(a, b); }
  void remove(const std::filesystem::path& p) override {
    if (refuseRemovals) throw FileSystemError("Operation not permitted: " + p.string());
    real.remove(p);
  }
};

} // namespace ombrino::test
