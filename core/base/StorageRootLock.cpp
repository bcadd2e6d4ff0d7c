#include "core/base/StorageRootLock.hpp"

#include "core/base/KobaluneError.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace ombrino {

std::optional<StorageRootLock> StorageRootLock::tryAcquire(const std::filesystem::path& root) {
  auto file = root / fileName;
  // The lock file is never removed: unlinking it would let a later process lock a new
  // file while an older one still holds the old.
  int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  if (descriptor < 0) {
    throw KobaluneError::spoolWriteFailed(file.string(), std::string("open failed: ") + std::strerror(errno));
  }
  int result = 0;
  while ((result = ::flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
  if (result != 0) {
    int error = errno;
    ::close(descriptor);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw KobaluneError::spoolWriteFailed(file.string(), std::string("lock failed: ") + std::strerror(error));
  }
  return StorageRootLock(std::move(file), descriptor);
}

StorageRootLock::StorageRootLock(StorageRootLock&& other) noexcept
    : file_(std::move(other.file_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

// Closing the only descriptor of the open file releases the lock.
StorageRootLock::~StorageRootLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

} // namespace ombrino
