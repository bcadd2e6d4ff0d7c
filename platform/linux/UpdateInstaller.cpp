#include "platform/linux/UpdateInstaller.hpp"

#include "core/base/Uuid.hpp"
#include "core/ports/Log.hpp"
#include "core/update/UpdateBundle.hpp"
#include "core/update/UpdateCheckError.hpp"
#include "platform/linux/BundleFiles.hpp"
#include "platform/linux/UpdateArchive.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void moveItem(const Moves& moves, const fs::path& from, const fs::path& to) {
  if (moves.rename(from, to) != 0) fail("cannot move", from);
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

// Puts an item back after a failed step; errno is left as it was.
bool moveBack(const Moves& moves, const fs::path& from, const fs::path& to) {
  int saved = errno;
  bool moved = moves.rename(from, to) == 0;
  if (!moved)
    Log::error("update", "Could not move " + from.string() + " back to " + to.string() + ": " + std::strerror(errno));
  errno = saved;
  return moved;
}

// After a failure: drops what is known to be a spare copy, then the working folder if
// nothing else is left in it. A bundle that could not be put back stays for recovery.
void discardWorkingFolder(const fs::path& work, const std::optional<fs::path>& spare) {
  if (spare) removeQuietly(*spare);
  std::error_code ec;
  if (!fs::remove(work, ec) || ec)
    Log::error("update", "Kept " + work.string() + ": it still holds a bundle that could not be put back.");
}

// Swaps two items atomically; on file systems without exchange, through a parking
// place in the working folder, undoing the earlier moves when a later one fails. After
// a failure a's item is at a or b and b's at b or parked, never at a.
void exchange(const Moves& moves, const fs::path& a, const fs::path& b, const fs::path& workingFolder) {
  if (moves.exchange(a, b) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail("cannot swap", b);
  auto parked = workingFolder / "parked";
  moveItem(moves, b, parked);
  if (moves.rename(a, b) != 0) {
    moveBack(moves, parked, b);
    fail("cannot swap", b);
  }
  if (moves.rename(parked, a) != 0) {
    if (moveBack(moves, b, a)) moveBack(moves, parked, b);
    fail("cannot swap", a);
  }
}

} // namespace

Moves Moves::system() {
  return {[](const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()); },
          [](const fs::path& a, const fs::path& b) {
            return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
          }};
}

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

void install(const fs::path& stagedBundle, const fs::path& target, const Moves& moves) {
  auto previous = UpdateBundle::previousBundle(target);
  fs::create_directories(target.parent_path());
  auto work = makeWorkingFolder(target);
  auto copy = work / UpdateBundle::bundleName;
  auto oldPrevious = work / "old-previous";
  bool copyIsSpare = true; // false while the copy's place holds the replaced bundle
  try {
    copyBundle(stagedBundle, copy);
    // The older previous bundle is parked, not deleted, until the swap has succeeded.
    if (present(previous)) moveItem(moves, previous, oldPrevious);
    if (present(target)) {
      exchange(moves, copy, target, work);
      copyIsSpare = false;
      if (moves.rename(copy, previous) != 0) {
        int saved = errno;
        exchange(moves, copy, target, work);
        copyIsSpare = true;
        errno = saved;
        fail("cannot keep the replaced bundle", previous);
      }
    } else {
      moveItem(moves, copy, target);
    }
  } catch (...) {
    if (present(oldPrevious) && !present(previous)) moveBack(moves, oldPrevious, previous);
    discardWorkingFolder(work, copyIsSpare ? std::optional(copy) : std::nullopt);
    throw;
  }
  removeQuietly(work);
}

void revert(const fs::path& target, const Moves& moves) {
  auto previous = UpdateBundle::previousBundle(target);
  if (!present(previous)) {
    errno = ENOENT;
    fail("no previous version", previous);
  }
  if (!present(target)) {
    moveItem(moves, previous, target);
    return;
  }
  if (moves.exchange(previous, target) == 0) return;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail("cannot swap", target);
  auto work = makeWorkingFolder(target);
  try {
    exchange(moves, previous, target, work);
  } catch (...) {
    discardWorkingFolder(work, std::nullopt);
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
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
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
