/*
 * Creates and checks folders that only the effective user can enter. makeUnique makes a fresh one
 * with mkdtemp and checks what it made, throwing std::runtime_error on failure. create makes a
 * folder and its parents and reports nothing. claim narrows an existing folder to mode 0700, or
 * returns why it cannot be this user's.
 */
#include "app/launch/PrivateFolder.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrino::PrivateFolder {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const fs::path& folder, const std::string& why) {
  throw std::runtime_error("cannot make the private folder " + folder.string() + ": " + why);
}

} // namespace

fs::path makeUnique(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp fills in the six X's inside pattern's own buffer, so pattern then holds the name it
  // made.
  if (!::mkdtemp(pattern.data())) fail(parent / prefix, std::strerror(errno));
  // mkdtemp made it; what stands there now must still be that folder.
  struct stat st {};
  if (::lstat(pattern.c_str(), &st) != 0) fail(pattern, std::strerror(errno));
  // Any bit in 077 means the group or other users have some access.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    fail(pattern, "it is not a folder of this user's alone");
  return pattern;
}

void create(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  (void)::mkdir(folder.c_str(), 0700);
}

std::optional<std::string> claim(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::geteuid()) return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  // The sticky bit marks a folder that every user writes into.
  if (st.st_mode & S_ISVTX) return "it is a folder shared by all users";
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return std::string("it could not be made private: ") + std::strerror(errno);
  return std::nullopt;
}

} // namespace ombrino::PrivateFolder
