#pragma once
#include <filesystem>
#include <optional>

namespace ombrino {

// One process at a time writes a storage root: the owner holds an exclusive flock on
// root/ombrino.lock for as long as this object lives. The descriptor is close-on-exec, so a
// program started from the owner (an update's relaunch) does not inherit the claim, and
// the kernel drops it when the owner dies, however it ends.
class StorageRootLock {
public:
  static constexpr const char* fileName = "ombrino.lock";

  // How long the holder means to keep the root: for its whole life (the tray app, `watch`)
  // or for one short command. Another writer may wait for a brief holder, never for a
  // lasting one. The holder writes it into the lock file.
  enum class Hold { lasting, brief };

  // Takes the lock without waiting; the root must exist. Nothing when another process, or
  // another lock object in this one, holds it. Any other failure throws
  // KobaluneError::spoolWriteFailed carrying the lock file's path.
  static std::optional<StorageRootLock> tryAcquire(const std::filesystem::path& root, Hold hold = Hold::lasting);
  // How the current holder of root's lock said it holds it; nothing when no holder said
  // (none holds it, or one that has only just taken it).
  static std::optional<Hold> currentHold(const std::filesystem::path& root);

  StorageRootLock(StorageRootLock&& other) noexcept;
  StorageRootLock& operator=(StorageRootLock&&) = delete;
  StorageRootLock(const StorageRootLock&) = delete;
  StorageRootLock& operator=(const StorageRootLock&) = delete;
  ~StorageRootLock();

  const std::filesystem::path& file() const { return file_; }

private:
  StorageRootLock(std::filesystem::path file, int descriptor) : file_(std::move(file)), descriptor_(descriptor) {}

  std::filesystem::path file_;
  int descriptor_ = -1;
};

} // namespace ombrino
