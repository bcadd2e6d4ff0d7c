/*
 * Publishes files under their final names only by renaming a separate temporary. PendingFile
 * creates a uniquely named .ombrino-<uuid>.tmp in the target folder and holds a flock on it while
 * it is open. publish then renames it onto the final name, either replacing an existing file or
 * refusing to, and syncs the folder. renameNoReplace falls back from renameat2 to link-then-unlink
 * and then to check-then-rename, depending on what the file system supports. setAside moves a file
 * to a free numbered .corrupt- name, and removeLeftovers deletes matching files that no live
 * writer still holds locked.
 */
#include "core/base/FilePublish.hpp"

#include "core/base/RawFile.hpp"
#include "core/base/Uuid.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrino::FilePublish {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view temporaryPrefix = ".ombrino-";
constexpr std::string_view temporarySuffix = ".tmp";

// These error codes are read as the kernel or file system lacking the feature, so the next method
// is tried; any other code is a real failure.
bool lacksNoReplace(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
bool lacksHardLinks(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

} // namespace

std::string systemText(int error) { return std::strerror(error); }

// Errors come back as values rather than exceptions; zero in both fields means the folder entry is
// on disk.
FolderSync syncFolder(const fs::path& folder) {
  FolderSync result;
  RawFile::Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!descriptor.valid()) {
    result.openError = errno;
    return result;
  }
  if (::fsync(descriptor.get()) != 0) result.syncError = errno;
  return result;
}

int detail::linkThenUnlink(const fs::path& from, const fs::path& to) {
  // link fails with EEXIST when the target name is taken, which keeps the same no-replace rule as
  // renameat2.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // Published already; a temporary name that stays behind is a leftover like any other.
  ::unlink(from.c_str());
  return 0;
}

// Returns 0 or an errno value; EEXIST means the target exists and nothing was moved.
int renameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (!lacksNoReplace(error)) return error;
  const int linked = detail::linkThenUnlink(from, to);
  // lacksHardLinks(0) is false, so a successful link returns 0 here.
  if (!lacksHardLinks(linked)) return linked;
  // Neither (some FUSE mounts): a look before the rename. Only a writer that makes the
  // same name in that same instant could come between.
  struct stat taken {};
  if (::lstat(to.c_str(), &taken) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Tries file.corrupt-<stamp>, then -2, -3 and so on until a name is free; any result other than
// EEXIST, success included, ends the loop. With .corrupt-S and .corrupt-S-2 taken, the file lands
// at .corrupt-S-3.
SetAside setAside(const fs::path& file, std::string_view stamp) {
  SetAside result;
  for (int number = 1;; ++number) {
    result.path = file;
    result.path += ".corrupt-" + std::string(stamp) + (number == 1 ? "" : "-" + std::to_string(number));
    result.error = renameNoReplace(file, result.path);
    if (result.error != EEXIST) return result;
  }
}

bool isTemporaryName(std::string_view name) {
  // The middle must round-trip exactly through Uuid parsing and text, so only ids written in
  // Uuid's own text form count; an id that would print back differently does not.
  if (!name.starts_with(temporaryPrefix) || !name.ends_with(temporarySuffix)) return false;
  const auto middle =
      name.substr(temporaryPrefix.size(), name.size() - temporaryPrefix.size() - temporarySuffix.size());
  const auto id = Uuid::parse(std::string(middle));
  return id && id->text() == middle;
}

PendingFile PendingFile::in(const fs::path& folder) {
  return PendingFile(folder / (std::string(temporaryPrefix) + Uuid::random().text() + std::string(temporarySuffix)));
}

PendingFile::PendingFile(fs::path temporary) : path_(std::move(temporary)) {
  // Created afresh: never through a link or a file someone else left under the name.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  // A failed open records errno and leaves fd_ negative; the destructor then unlinks nothing,
  // since the name may belong to another file.
  if (fd_ < 0) {
    openError_ = errno;
    return;
  }
  // Some file systems have no locks; such a file is only unprotected against a sweep.
  (void)::flock(fd_, LOCK_EX | LOCK_NB);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), openError_(other.openError_), published_(other.published_) {
  other.fd_ = -1;
  other.published_ = true; // nothing left for the moved-from one to remove
}

PendingFile::~PendingFile() {
  // An unpublished temporary is removed before its descriptor closes; after a successful publish
  // the temporary name no longer exists.
  if (!published_ && openError_ == 0) ::unlink(path_.c_str());
  close();
}

int PendingFile::sync() { return ::fsync(fd_) == 0 ? 0 : errno; }

int PendingFile::close() {
  if (fd_ < 0) return 0;
  // Descriptor takes ownership so that its close reports the error; fd_ is cleared first, so a
  // second close returns 0.
  RawFile::Descriptor descriptor(fd_);
  fd_ = -1;
  return descriptor.close();
}

// On a rename error, the temporary stays open and locked until the destructor removes it;
// folderSync is set only on success, and judging its errors is left to the caller.
int PendingFile::publish(const fs::path& file, Existing existing, FolderSync& folderSync) {
  int error = 0;
  if (existing == Existing::replace)
    error = std::rename(path_.c_str(), file.c_str()) == 0 ? 0 : errno;
  else
    error = renameNoReplace(path_, file);
  if (error != 0) return error;
  published_ = true;
  close();
  const auto folder = file.parent_path();
  folderSync = syncFolder(folder.empty() ? fs::path(".") : folder);
  return 0;
}

std::vector<fs::path> removeLeftovers(const fs::path& folder, bool (*isLeftover)(std::string_view name)) {
  std::vector<fs::path> removed;
  std::error_code error;
  // A folder that cannot be read gives an empty list rather than an error.
  fs::directory_iterator entries(folder, error);
  if (error) return removed;
  for (const auto& entry : entries) {
    const auto path = entry.path();
    if (!isLeftover(path.filename().string())) continue;
    // O_NOFOLLOW refuses a symlink and O_NONBLOCK keeps a FIFO from blocking; only regular files
    // go on.
    RawFile::Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    // A writer holds its file locked: that one is alive, not left over.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    struct stat named {};
    // Matching the inode and device of the open file against the name makes sure the file checked
    // is the one unlinked, even if the name was replaced in between.
    if (::lstat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
  return removed;
}

} // namespace ombrino::FilePublish
