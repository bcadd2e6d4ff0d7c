#include "core/base/AtomicFile.hpp"

#include "core/base/KobaluneError.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace ombrino::AtomicFile {
namespace {

std::string systemText(int error) { return std::strerror(error); }

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& prefix, int error) {
  throw KobaluneError::spoolWriteFailed(path.string(), prefix + systemText(error));
}

} // namespace

std::filesystem::path temporaryPath(const std::filesystem::path& file) {
  auto tmp = file;
  tmp += ".tmp";
  return tmp;
}

void write(std::string_view data, const std::filesystem::path& file) {
  const auto tmp = temporaryPath(file);
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) fail(file, "could not clear a stale temp file: ", errno);

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(file, "open failed: ", errno);

  const char* next = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      fail(file, "write failed: ", error);
    }
    next += n;
    left -= size_t(n);
  }
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    fail(file, "fsync failed: ", error);
  }
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(tmp.c_str());
    fail(file, "close failed: ", error);
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int error = errno;
    ::unlink(tmp.c_str());
    fail(file, "rename failed: ", error);
  }
  auto folder = file.parent_path();
  fsyncDirectory(folder.empty() ? std::filesystem::path(".") : folder);
}

void writeJSON(const nlohmann::json& value, const std::filesystem::path& file) {
  std::string bytes;
  try {
    bytes = value.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    throw KobaluneError::spoolWriteFailed(file.string(), std::string("JSON encoding failed: ") + e.what());
  }
  write(bytes, file);
}

void fsyncDirectory(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(folder, "could not open directory for fsync: ", errno);
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  if (result != 0) fail(folder, "directory fsync failed: ", error);
}

} // namespace ombrino::AtomicFile
