/*
 * Implements the file system of a Linux desktop: folder locations come from an injected
 * environment lookup and the XDG rules, and listing, inspecting, reading, moving and removing go
 * through POSIX calls. Failed system calls end in fail, which throws FileSystemError with the
 * errno text and the path. The lookup is held from construction, so a caller can pass its own;
 * processEnvironment reads the real process environment.
 */
#include "platform/linux/LinuxFileSystem.hpp"

#include "core/base/RawFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrino {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const fs::path& path, int error) {
  throw FileSystemError(RawFile::errorText(error) + ": " + path.string());
}

// Seconds and nanoseconds are summed before the cast, so sec 5 and nsec 250000000 give 5.25 s; a
// coarser Instant duration truncates the remainder.
Instant instantFrom(int64_t sec, uint32_t nsec) {
  return Instant{
      std::chrono::duration_cast<Instant::duration>(std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec))};
}

} // namespace

Environment processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so HOME="" makes homeFolder throw just as a missing HOME
    // does.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
  };
}

LinuxFileSystem::LinuxFileSystem(Environment environment) : environment_(std::move(environment)) {}

fs::path LinuxFileSystem::homeFolder() {
  if (auto home = environment_("HOME")) return *home;
  throw FileSystemError("the home folder is not known (HOME is not set)");
}

fs::path LinuxFileSystem::configFolder() {
  // A relative XDG_CONFIG_HOME is ignored and ~/.config is used instead; the same rule holds for
  // XDG_DATA_HOME and TMPDIR below.
  if (auto config = environment_("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute()) return *config;
  return homeFolder() / ".config";
}

fs::path LinuxFileSystem::applicationSupportFolder() {
  fs::path folder;
  if (auto data = environment_("XDG_DATA_HOME"); data && fs::path(*data).is_absolute())
    folder = *data;
  else
    folder = homeFolder() / ".local" / "share";
  // Only this folder getter creates its folder; the others return paths that may not exist.
  createFolder(folder);
  return folder;
}

// Reads XDG_<KEY>_DIR from user-dirs.dirs, the file xdg-user-dirs maintains.
fs::path LinuxFileSystem::userDir(const char* key, const char* fallback) {
  const auto home = homeFolder();
  // A missing or unreadable file yields no lines, so the fallback under home is returned.
  std::ifstream in(configFolder() / "user-dirs.dirs");
  const std::string prefix = std::string("XDG_") + key + "_DIR=";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    // Example: XDG_DESKTOP_DIR="$HOME/Desk" loses its quotes, "$HOME" and the slash, leaving rest
    // "Desk", so the result is home/Desk.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      if (rest.empty()) break; // "$HOME" alone means the folder is disabled
      return home / rest;
    }
    // A value that is neither under $HOME nor absolute is skipped, so a later line with the same
    // key can still match.
    if (fs::path(value).is_absolute()) return value;
  }
  return home / fallback;
}

fs::path LinuxFileSystem::desktopFolder() { return userDir("DESKTOP", "Desktop"); }
fs::path LinuxFileSystem::downloadsFolder() { return userDir("DOWNLOAD", "Downloads"); }

fs::path LinuxFileSystem::temporaryFolder() {
  if (auto tmp = environment_("TMPDIR"); tmp && fs::path(*tmp).is_absolute()) return *tmp;
  return "/tmp";
}

// Every folder made here is private whatever the umask: they hold captures, returns and
// settings. Existing folders keep their mode.
void LinuxFileSystem::createFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  const auto parent = folder.parent_path();
  // Missing parents are made first, each with mode 0700; parent != folder stops at the root, whose
  // parent is itself. symlink_status treats a dangling link as existing, so it is not recreated.
  if (!parent.empty() && parent != folder && !fs::exists(fs::symlink_status(parent, ec))) createFolder(parent);
  // EEXIST is accepted when the name appeared meanwhile; the check below still rejects a
  // non-folder holding the name.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail(folder, errno);
  if (!fs::is_directory(folder, ec)) fail(folder, ENOTDIR);
}

std::vector<DirectoryEntry> LinuxFileSystem::list(const fs::path& folder, bool skipHidden) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) fail(folder, errno);
  std::vector<DirectoryEntry> entries;
  // readdir returns null both at the end and on an error, so only errno set during the loop tells
  // them apart.
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == ".." || (skipHidden && name.front() == '.')) continue;
    DirectoryEntry entry{folder / name, name, std::nullopt, std::nullopt, std::nullopt};
    struct stat st {};
    // lstat tells whether the entry itself is a link; stat follows it, so isFolder and modifiedAt
    // describe the target and stay empty for a dangling link.
    if (::lstat(entry.path.c_str(), &st) == 0) entry.isLink = S_ISLNK(st.st_mode);
    if (::stat(entry.path.c_str(), &st) == 0) {
      entry.isFolder = S_ISDIR(st.st_mode);
      entry.modifiedAt = instantFrom(st.st_mtim.tv_sec, uint32_t(st.st_mtim.tv_nsec));
    }
    entries.push_back(std::move(entry));
    errno = 0; // a failed stat above is no failure of the listing
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) fail(folder, error);
  return entries;
}

bool LinuxFileSystem::exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool LinuxFileSystem::isFolder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LinuxFileSystem::isLink(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool LinuxFileSystem::isWritable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

FileAttributes LinuxFileSystem::attributes(const fs::path& path) {
  struct statx st {};
  // Flags 0 follow symlinks; createdAt is set only when the file system reports a birth time in
  // stx_mask.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME, &st) != 0) fail(path, errno);
  FileAttributes attributes{int64_t(st.stx_size), std::nullopt};
  if (st.stx_mask & STATX_BTIME) attributes.createdAt = instantFrom(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
  return attributes;
}

// Manifests, the ledger and capture PNGs live where anyone may leave a FIFO or a device
// under their names; neither may stall the reader.
std::string LinuxFileSystem::read(const fs::path& file) { return readPrefix(file, SIZE_MAX); }

std::string LinuxFileSystem::readPrefix(const fs::path& file, size_t count) {
  auto opened = RawFile::openForReading(file);
  std::string bytes;
  int error = opened.error;
  // count caps how many bytes are read; read passes SIZE_MAX for the whole file.
  if (error == 0) error = RawFile::readAll(opened.descriptor.get(), bytes, count);
  if (error != 0) fail(file, error);
  return bytes;
}

void LinuxFileSystem::move(const fs::path& from, const fs::path& to) {
  // A rename within one file system is atomic; only EXDEV falls back to copying.
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  int error = errno;
  if (error != EXDEV) fail(from, error);
  // Across volumes a move cannot be atomic: copy everything, then remove the source.
  std::error_code ec;
  // Unlike rename, which replaces an existing destination, the copy path refuses one.
  if (fs::exists(to, ec)) fail(to, EEXIST);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    // A failed copy removes the partial destination and reports EXDEV against the source.
    fs::remove_all(to, ec);
    fail(from, error);
  }
  // The source is removed only once the whole copy succeeded.
  fs::remove_all(from, ec);
  if (ec) fail(from, ec.value());
}

void LinuxFileSystem::remove(const fs::path& path) {
  struct stat st {};
  // remove_all reports nothing for a missing path, so lstat makes that a failure; a link is
  // removed itself, not its target.
  if (::lstat(path.c_str(), &st) != 0) fail(path, errno);
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) fail(path, ec.value());
}

} // namespace ombrino
