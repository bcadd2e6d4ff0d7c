#include "platform/linux/UpdateInstaller.hpp"

#include "core/UpdateBundle.hpp"
#include "core/UpdateCheckError.hpp"
#include "core/Uuid.hpp"
#include "platform/linux/BundleFiles.hpp"
#include "platform/linux/UpdateArchive.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace ombrino::UpdateInstaller {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

void moveItem(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail("cannot move", from);
}

// A private folder beside the target, on its volume, for the copy being swapped in.
fs::path makeWorkingFolder(const fs::path& target) {
  std::string pattern = (target.parent_path() / ".ombrino-install-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("cannot create a working folder", target.parent_path());
  return pattern;
}

void removeQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Swaps two items atomically; on file systems without exchange, through a parking
// place in the working folder.
void exchange(const fs::path& a, const fs::path& b, const fs::path& workingFolder) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail("cannot swap", b);
  auto parked = workingFolder / "parked";
  moveItem(b, parked);
  if (::rename(a.c_str(), b.c_str()) != 0) {
    int saved = errno;
    ::rename(parked.c_str(), b.c_str());
    errno = saved;
    fail("cannot swap", b);
  }
  moveItem(parked, a);
}

} // namespace

void checkChecksum(std::string_view zipBytes, std::string_view feedValue) {
  if (!UpdateBundle::checksumMatches(sha256Hex(zipBytes), feedValue)) throw UpdateCheckError::checksumMismatch();
}

fs::path createStagingFolder(const fs::path& temporaryFolder) {
  fs::create_directories(temporaryFolder);
  auto folder = temporaryFolder / ("kobalune-update-" + Uuid::random().text());
  if (::mkdir(folder.c_str(), 0700) != 0) fail("cannot create the staging folder", folder);
  return folder;
}

fs::path unpackAndVerify(const fs::path& stagingFolder, std::string_view zipBytes,
                         const SignatureRequirements& requirements, const ExtractionLimits& limits) {
  auto zip = stagingFolder / "update.zip";
  {
    std::ofstream out(zip, std::ios::binary | std::ios::trunc);
    out.write(zipBytes.data(), std::streamsize(zipBytes.size()));
    out.close();
    if (!out) fail("cannot write", zip);
  }
  auto extracted = stagingFolder / "extracted";
  fs::create_directory(extracted);
  try {
    extractZip(zip, extracted, limits);
  } catch (const ArchiveError& e) {
    throw UpdateCheckError::processFailed(std::string("unpacking ") + zip.string() + " failed: " + e.what());
  }
  auto bundle = findOmbrinoApp(extracted);
  if (!bundle) throw UpdateCheckError::invalidPayload();
  std::error_code ec;
  auto executable = *bundle / UpdateBundle::executablePath;
  if (!fs::is_regular_file(executable, ec) || ::access(executable.c_str(), X_OK) != 0)
    throw UpdateCheckError::invalidPayload();
  verifySignature(*bundle, requirements);
  return *bundle;
}

void install(const fs::path& stagedBundle, const fs::path& target) {
  auto previous = UpdateBundle::previousBundle(target);
  fs::create_directories(target.parent_path());
  auto work = makeWorkingFolder(target);
  auto copy = work / UpdateBundle::bundleName;
  auto oldPrevious = work / "old-previous";
  try {
    copyBundle(stagedBundle, copy);
    // The older previous bundle is parked, not deleted, until the swap has succeeded.
    if (present(previous)) moveItem(previous, oldPrevious);
    if (present(target)) {
      exchange(copy, target, work);
      if (::rename(copy.c_str(), previous.c_str()) != 0) {
        int saved = errno;
        exchange(copy, target, work);
        errno = saved;
        fail("cannot keep the replaced bundle", previous);
      }
    } else {
      moveItem(copy, target);
    }
  } catch (...) {
    if (present(oldPrevious) && !present(previous)) ::rename(oldPrevious.c_str(), previous.c_str());
    removeQuietly(work);
    throw;
  }
  removeQuietly(work);
}

void revert(const fs::path& target) {
  auto previous = UpdateBundle::previousBundle(target);
  if (!present(previous)) {
    errno = ENOENT;
    fail("no previous version", previous);
  }
  if (!present(target)) {
    moveItem(previous, target);
    return;
  }
  if (::renameat2(AT_FDCWD, previous.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail("cannot swap", target);
  auto work = makeWorkingFolder(target);
  try {
    exchange(previous, target, work);
  } catch (...) {
    removeQuietly(work);
    throw;
  }
  removeQuietly(work);
}

bool startRelaunch(const fs::path& target) {
  auto line = UpdateBundle::relaunchShellLine(::getpid(), target / UpdateBundle::executablePath);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Its own session, so that the shell outlives this process and its terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char sh[] = "/bin/sh", dashC[] = "-c";
  char* argv[] = {sh, dashC, line.data(), nullptr};
  pid_t pid = -1;
  int status = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return status == 0;
}

} // namespace ombrino::UpdateInstaller
