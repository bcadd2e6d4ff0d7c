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

} // namespace ombrino::test
