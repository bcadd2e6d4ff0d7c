/*
 * Tests UpdateInstaller's install and revert on a folder that holds the target bundle and a
 * sibling with ".previous" appended. They check that install keeps the replaced bundle as previous
 * and leaves the staged copy, that revert swaps the two, and that failures keep both versions.
 * Moves lets a test swap in callables for the file moves, which drives the fallback path through a
 * parking place and makes chosen moves fail. The last test spawns a helper that relaunches a
 * bundle and compares when the bundle started with when the helper recorded its exit.
 */
#include "platform/linux/UpdateInstaller.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/XvfbServer.hpp"
#include "tests/update/UpdateFixtures.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

// Passed to posix_spawn so the helper inherits this process's environment, including the private
// HOME.
extern char** environ;

namespace {
// Sorted so comparisons against expected name lists do not depend on directory order.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
} // namespace

TEST(UpdateInstaller, InstallsIntoAnEmptyFolderWithoutPrevious) {
  TempDir d;
  makeBundle(d / "staged/Ombrino.app", "2.0.0");
  // A relative link inside the bundle; install must carry it over as a link with the same target.
  fs::create_symlink("MacOS/Kobalune", d / "staged/Ombrino.app/Contents/Run");
  auto target = d / "Applications/Ombrino.app";
  UpdateInstaller::install(d / "staged/Ombrino.app", target);
  EXPECT_EQ(versionOf(target), "2.0.0");
  EXPECT_EQ(fs::status(target / "Contents/MacOS/Kobalune").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::read_symlink(target / "Contents/Run"), "MacOS/Kobalune");
  EXPECT_EQ(leftovers(d / "Applications"), std::vector<std::string>{"Ombrino.app"});
  EXPECT_EQ(versionOf(d / "staged/Ombrino.app"), "2.0.0"); // the staged copy stays
}

TEST(UpdateInstaller, InstallKeepsTheReplacedBundleAndRevertSwaps) {
  TempDir d;
  auto target = d / "Applications/Ombrino.app";
  auto previous = d / "Applications/Ombrino.app.previous";
  makeBundle(target, "1.0.0");
  makeBundle(previous, "0.9.0");
  makeBundle(d / "staged/Ombrino.app", "2.0.0");
  UpdateInstaller::install(d / "staged/Ombrino.app", target);
  EXPECT_EQ(versionOf(target), "2.0.0");
  // After install, the replaced 1.0.0 is now previous and the former 0.9.0 previous is gone.
  EXPECT_EQ(versionOf(previous), "1.0.0");
  EXPECT_EQ(leftovers(d / "Applications"), (std::vector<std::string>{"Ombrino.app", "Ombrino.app.previous"}));

  // Reverting twice returns to the installed state, so revert only swaps target and previous.
  UpdateInstaller::revert(target);
  EXPECT_EQ(versionOf(target), "1.0.0");
  EXPECT_EQ(versionOf(previous), "2.0.0");
  UpdateInstaller::revert(target);
  EXPECT_EQ(versionOf(target), "2.0.0");
  EXPECT_EQ(versionOf(previous), "1.0.0");
  EXPECT_EQ(leftovers(d / "Applications"), (std::vector<std::string>{"Ombrino.app", "Ombrino.app.previous"}));
}

TEST(UpdateInstaller, FailedInstallLeavesTargetAndPreviousAlone) {
  TempDir d;
  auto target = d / "Applications/Ombrino.app";
  makeBundle(target, "1.0.0");
  makeBundle(d / "Applications/Ombrino.app.previous", "0.9.0");
  // The staged source does not exist, so install throws, and the names in the folder must stay as
  // they were.
  EXPECT_ANY_THROW(UpdateInstaller::install(d / "missing/Ombrino.app", target));
  EXPECT_EQ(versionOf(target), "1.0.0");
  EXPECT_EQ(versionOf(d / "Applications/Ombrino.app.previous"), "0.9.0");
  EXPECT_EQ(leftovers(d / "Applications"), (std::vector<std::string>{"Ombrino.app", "Ombrino.app.previous"}));
}

// Where the file system cannot exchange two names the swap goes through a parking
// place; when its last move fails, no version may be lost, and what cannot be put
// back stays in the working folder.
TEST(UpdateInstaller, SwapWithoutExchangeNeverLosesAVersion) {
  struct Case {
    const char* name;
    bool revert;
    bool laterMovesFail; // also every move after the failing one, so nothing can be put back
  };
  std::vector<Case> cases{{"install", false, false},
                          {"install, nothing put back", false, true},
                          {"revert", true, false},
                          {"revert, nothing put back", true, true}};
  for (const auto& c : cases) {
    TempDir d;
    auto apps = d / "Applications";
    auto target = apps / "Ombrino.app";
    makeBundle(target, "1.0.0");
    makeBundle(apps / "Ombrino.app.previous", "0.9.0");
    makeBundle(d / "staged/Ombrino.app", "2.0.0");
    bool failed = false; // the first move out of the parking place fails
    // The first callable renames unless told to fail: it fails the first time its source is named
    // "parked", and with laterMovesFail on every later call too. The second callable always fails
    // with EINVAL.
    UpdateInstaller::Moves moves{[&](const fs::path& from, const fs::path& to) {
                                   if ((!failed && from.filename() == "parked") || (failed && c.laterMovesFail)) {
                                     failed = true;
                                     errno = EACCES;
                                     return -1;
                                   }
                                   return ::rename(from.c_str(), to.c_str());
                                 },
                                 [](const fs::path&, const fs::path&) {
                                   errno = EINVAL;
                                   return -1;
                                 }};
    CapturingLog log;
    if (c.revert)
      EXPECT_ANY_THROW(UpdateInstaller::revert(target, moves)) << c.name;
    else
      EXPECT_ANY_THROW(UpdateInstaller::install(d / "staged/Ombrino.app", target, moves)) << c.name;

    // Collects every bundle version under apps, including any left in working folders;
    // disable_recursion_pending stops the walk from descending into a bundle once it is found.
    std::multiset<std::string> versions;
    for (auto it = fs::recursive_directory_iterator(apps); it != fs::recursive_directory_iterator(); ++it) {
      if (fs::exists(it->path() / "Contents/Resources/version.txt")) {
        versions.insert(versionOf(it->path()));
        it.disable_recursion_pending();
      }
    }
    // Both old versions must still exist somewhere, whatever names they now have.
    EXPECT_TRUE(versions.contains("1.0.0") && versions.contains("0.9.0")) << c.name;
    // When put-back moves work, the folder is exactly as before and nothing is logged under
    // "update"; otherwise a log message must record what was left behind.
    if (!c.laterMovesFail) {
      EXPECT_EQ(versionOf(target), "1.0.0") << c.name;
      EXPECT_EQ(versionOf(apps / "Ombrino.app.previous"), "0.9.0") << c.name;
      EXPECT_EQ(leftovers(apps), (std::vector<std::string>{"Ombrino.app", "Ombrino.app.previous"})) << c.name;
      EXPECT_TRUE(log.messages("update").empty()) << c.name;
    } else {
      EXPECT_FALSE(log.messages("update").empty()) << c.name;
    }
  }
}

TEST(UpdateInstaller, RevertWithoutPreviousFails) {
  TempDir d;
  makeBundle(d / "Ombrino.app", "1.0.0");
  EXPECT_ANY_THROW(UpdateInstaller::revert(d / "Ombrino.app"));
  EXPECT_EQ(versionOf(d / "Ombrino.app"), "1.0.0");
}

// The installed bundle may be gone (removed by hand, say): the previous one takes its
// place; a move that fails leaves it where it was.
TEST(UpdateInstaller, RevertWithTheTargetGonePutsThePreviousInPlaceOrKeepsIt) {
  for (bool movesFail : {false, true}) {
    SCOPED_TRACE(movesFail ? "moves fail" : "moves work");
    TempDir d;
    auto target = d / "Applications/Ombrino.app";
    auto previous = d / "Applications/Ombrino.app.previous";
    makeBundle(previous, "1.0.0");
    // The real operations, with only rename replaced in the failing case.
    auto moves = UpdateInstaller::Moves::system();
    if (movesFail) {
      moves.rename = [](const fs::path&, const fs::path&) {
        errno = EACCES;
        return -1;
      };
      EXPECT_ANY_THROW(UpdateInstaller::revert(target, moves));
      EXPECT_EQ(versionOf(previous), "1.0.0");
      EXPECT_EQ(leftovers(d / "Applications"), std::vector<std::string>{"Ombrino.app.previous"});
    } else {
      UpdateInstaller::revert(target, moves);
      EXPECT_EQ(versionOf(target), "1.0.0");
      EXPECT_EQ(leftovers(d / "Applications"), std::vector<std::string>{"Ombrino.app"});
    }
  }
}

// The new instance must start only after the old process has gone, also from a
// folder whose name has a single quote in it.
TEST(UpdateInstaller, RelaunchStartsTheBundleAfterTheOldProcessExits) {
  TempDir d;
  auto target = d / "it's here/Ombrino.app";
  auto started = d / "started";
  auto exited = d / "exited";
  // On start the bundle's script writes the time in nanoseconds; the bundle's folder name contains
  // a single quote.
  makeBundle(target, "2.0.0", "date +%s%N > '" + started.string() + "'");
  std::string helper = (test::buildDirectory() / "tests/update/update_relaunch_helper").string();
  std::string targetText = target.string(), exitedText = exited.string();
  char* argv[] = {helper.data(), targetText.data(), exitedText.data(), nullptr};
  pid_t pid = -1;
  // The helper receives the bundle path and the file where the exit time is recorded, and must
  // itself exit with status 0.
  ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Polls up to 100 times at 100 ms, about 10 s, for the relaunched bundle to create its file.
  for (int i = 0; i < 100 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(started));
  // The shell creates the file before date writes into it, so a short wait lets the number land
  // before it is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Both files are read as integers; the start time must not be earlier than the recorded exit.
  EXPECT_GE(std::stoll(readFile(started)), std::stoll(readFile(exited)));
}
