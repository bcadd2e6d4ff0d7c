#include "core/base/StorageRootLock.hpp"

#include "core/base/KobaluneError.hpp"
#include "core/base/RawFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace ombrino {

namespace {
constexpr std::string_view briefWord = "brief\n";
constexpr std::string_view lastingWord = "lasting\n";
} // namespace

std::optional<StorageRootLock> StorageRootLock::tryAcquire(const std::filesystem::path& root, Hold hold) {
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
  // Only a holder writes here, so what a waiter reads is the current holder's word. It is
  // a hint for waiters: a failed write leaves them treating the holder as lasting.
  const std::string_view word = hold == Hold::brief ? briefWord : lastingWord;
  if (::ftruncate(descriptor, 0) == 0) (void)RawFile::writeAll(descriptor, word.data(), word.size());
  return StorageRootLock(std::move(file), descriptor);
}

std::optional<StorageRootLock::Hold> StorageRootLock::currentHold(const std::filesystem::path& root) {
  auto opened = RawFile::openForReading(root / fileName, RawFile::FinalLink::refuse);
  std::string word;
  if (opened.error != 0 || RawFile::readAll(opened.descriptor.get(), word, 16) != 0) return std::nullopt;
  if (word == briefWord) return Hold::brief;
  if (word == lastingWord) return Hold::lasting;
  return std::nullopt;
}

StorageRootLock::StorageRootLock(StorageRootLock&& other) noexcept
    : file_(std::move(other.file_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

// Closing the only descriptor of the open file releases the lock.
StorageRootLock::~StorageRootLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

} // namespace ombrino
