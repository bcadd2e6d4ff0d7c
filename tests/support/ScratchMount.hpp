#pragma once
#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace ombrino::test {

// A tmpfs mounted for one test: a volume of its own that can be made read-only (root
// passes every permission check, but not a read-only file system) or small enough to fill.
// Mounting needs CAP_SYS_ADMIN; tests skip when mounted() is false.
class ScratchMount {
public:
  explicit ScratchMount(std::filesystem::path where, std::string size = "16m")
      : where_(std::move(where)), options_("size=" + std::move(size)) {
    std::filesystem::create_directories(where_);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options_.c_str()) == 0;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  bool makeReadOnly() {
    return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
  }
  const std::filesystem::path& path() const { return where_; }

private:
  std::filesystem::path where_;
  std::string options_;
  bool mounted_ = false;
};

} // namespace ombrino::test
