/*
 * Wraps POSIX descriptors and the read and write loops built on them. Descriptor owns one fd and
 * closes it at most once. openForReading checks the kind by path, opens without blocking, and
 * checks the kind again on the descriptor. readAt, readAll and writeAll retry after EINTR and
 * short transfers, so callers see either whole counts or an errno.
 */
#include "core/base/RawFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ombrino::RawFile {

Descriptor::~Descriptor() { close(); }

// The moved-from object is left holding -1, so its destructor closes nothing.
Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this guard, a self-move would close the fd and then keep -1.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int Descriptor::close() {
  if (fd_ < 0) return 0;
  // Linux releases the descriptor even when close fails, so it is never retried.
  const int result = ::close(release());
  return result == 0 ? 0 : errno;
}

std::string errorText(int error) {
  // notRegularFile is -1, not an errno, so it gets its own text before strerror is used.
  return error == notRegularFile ? std::string("not a regular file") : std::string(std::strerror(error));
}

OpenFile openForReading(const std::filesystem::path& file, FinalLink link) {
  OpenFile result;
  const bool refuseLink = link == FinalLink::refuse;
  // Looking first keeps a device from ever being opened; the second look catches a swap
  // between the two calls.
  struct stat before {};
  if (::fstatat(AT_FDCWD, file.c_str(), &before, refuseLink ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
    result.error = errno;
    return result;
  }
  if (!S_ISREG(before.st_mode)) {
    result.error = notRegularFile;
    return result;
  }
  // O_NONBLOCK keeps a FIFO swapped in after the first look from making open wait for a writer.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (refuseLink ? O_NOFOLLOW : 0);
  Descriptor descriptor(::open(file.c_str(), flags));
  if (!descriptor.valid()) {
    // With O_NOFOLLOW, a link swapped in as the last component fails with ELOOP; it is reported as
    // notRegularFile, as the first look would have reported it.
    result.error = errno == ELOOP && refuseLink ? notRegularFile : errno;
    return result;
  }
  if (::fstat(descriptor.get(), &result.info) != 0) {
    result.error = errno;
    return result;
  }
  if (!S_ISREG(result.info.st_mode)) {
    result.error = notRegularFile;
    return result;
  }
  result.descriptor = std::move(descriptor);
  return result;
}

int readAt(int fd, uint64_t offset, void* into, size_t count, size_t& done) {
  done = 0;
  auto* next = static_cast<char*>(into);
  while (done < count) {
    // pread leaves the file offset alone; the position comes only from offset + done.
    const ssize_t n = ::pread(fd, next + done, count - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero bytes means end of file, so done stays below count.
    if (n == 0) break;
    done += size_t(n);
  }
  return 0;
}

int readAll(int fd, std::string& bytes, size_t limit) {
  bytes.clear();
  constexpr size_t firstStep = 64 * 1024;
  while (bytes.size() < limit) {
    const size_t at = bytes.size();
    // Growth doubles: the first step is 64 KiB, then each step is as much as has been read so far,
    // capped by limit. For a 200 KiB file the steps are 64, 64 and 128 KiB, and the last read
    // returns 72 KiB.
    const size_t step = std::min(limit - at, std::max(firstStep, at));
    bytes.resize(at + step);
    size_t done = 0;
    const int error = readAt(fd, at, bytes.data() + at, step, done);
    // Shrinking to what arrived keeps unread zero bytes out of `bytes`, even on error.
    bytes.resize(at + done);
    if (error != 0) return error;
    // A short step means the end of the file, so no further read is made.
    if (done < step) break;
  }
  return 0;
}

int readFile(const std::filesystem::path& file, std::string& bytes) {
  auto opened = openForReading(file);
  if (opened.error != 0) return opened.error;
  return readAll(opened.descriptor.get(), bytes, SIZE_MAX);
}

int writeAll(int fd, const void* data, size_t count) {
  const auto* next = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::write(fd, next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO; // a regular file that takes nothing would loop forever
    next += n;
    count -= size_t(n);
  }
  return 0;
}

} // namespace ombrino::RawFile
