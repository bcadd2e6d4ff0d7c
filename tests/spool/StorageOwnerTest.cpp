// Two real ombrino processes on one storage root: the first owns it, the second is turned
// away at once without writing anything.
#include "core/base/StorageRootLock.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/SessionBus.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>

extern char** environ;

namespace ombrino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class StorageOwner : public ::testing::Test {
protected:
  // Every process of the test sees a private home, settings file and data folder.
  void SetUp() override {
    for (const auto& [name, folder] :
         {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}}) {
      fs::create_directories(dir / folder);
      ::setenv(name, (dir / folder).c_str(), 1);
    }
    // Qt's own folder, so that a Qt start prints nothing of its own.
    fs::create_directories(output / "run");
    ::chmod((output / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (output / "run").c_str(), 1);
  }

  pid_t start(const std::vector<std::string>& arguments, const std::string& name, const fs::path& cwd = {}) {
    std::vector<std::string> words{test::ombrinoExecutable().string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto out = output / (name + ".out"), err = output / (name + ".err");
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  Outcome finish(pid_t pid, const std::string& name) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readFile(output / (name + ".out")),
            test::readFile(output / (name + ".err"))};
  }

  Outcome run(const std::vector<std::string>& arguments, const fs::path& cwd = {}) {
    return finish(start(arguments, "run", cwd), "run");
  }

  // Whether the process holds an flock on the file, as the kernel lists it.
  static bool holdsLock(pid_t pid, const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      std::istringstream fields(line);
      std::string number, type, mode, access, device;
      pid_t owner = 0;
      fields >> number >> type >> mode >> access >> owner >> device;
      if (type == "FLOCK" && owner == pid && device.ends_with(":" + std::to_string(st.st_ino))) return true;
    }
    return false;
  }

  static void waitUntilOwned(pid_t pid, const fs::path& root) {
    const auto file = root / StorageRootLock::fileName;
    for (int i = 0; i < 200 && !holdsLock(pid, file); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(holdsLock(pid, file)) << "the first process never took the lock";
  }

  // Every file and folder under the test's folder with its size and modification time.
  std::map<std::string, std::tuple<off_t, time_t, long>> snapshot() const {
    std::map<std::string, std::tuple<off_t, time_t, long>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      struct stat st {};
      ::lstat(entry.path().c_str(), &st);
      entries[entry.path().string()] = {st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    return entries;
  }

  void expectTurnedAway(const std::vector<std::string>& arguments, const fs::path& root, const fs::path& cwd = {}) {
    const auto before = snapshot();
    auto outcome = run(arguments, cwd);
    const std::string name = arguments.empty() ? "the tray app" : arguments[0];
    EXPECT_EQ(outcome.exitCode, 1) << name;
    EXPECT_EQ(outcome.out, "") << name;
    EXPECT_EQ(outcome.err,
              "ombrino: another Ombrino is running and owns the storage folder " + root.string() + "; quit it first\n")
        << name;
    EXPECT_EQ(snapshot(), before) << name << " wrote into the folders";
  }

  // The owner opens its spool right after it took the lock; wait until that is written.
  static void waitUntilSettled(const fs::path& root) {
    const auto settled = [&root] {
      bool manifest = false;
      std::error_code error;
      for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        if (entry.path().extension() == ".tmp") return false;
        manifest = manifest || entry.path().filename() == "session.json";
      }
      return manifest;
    };
    for (int i = 0; i < 200 && !settled(); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(500ms);
  }

  // About the lock alone: on a bus, a second tray app would find the first there instead.
  test::SessionBus noBus{test::SessionBus::Kind::none};
  TempDir dir;
  TempDir output; // the processes' stdout and stderr, kept out of the snapshots
};

TEST_F(StorageOwner, AWriterOwnsItsRootAndReadersStillRead) {
  const auto root = dir / "storage";
  fs::create_directories(dir / "watch");
  const pid_t watcher = start({"watch", (dir / "watch").string(), "--root", root.string()}, "watcher");
  waitUntilOwned(watcher, root);

  expectTurnedAway({"spool", "check", "--root", root.string()}, root);
  expectTurnedAway({"watch", (dir / "watch").string(), "--root", "storage"}, root, dir.path()); // relative --root
  auto listed = run({"returns", "--root", root.string()});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, "No returned PDFs yet.\n");

  ::kill(watcher, SIGINT);
  EXPECT_EQ(finish(watcher, "watcher").exitCode, 0);
  auto check = run({"spool", "check", "--root", root.string()});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.out.find("Spool at " + root.string()), std::string::npos) << check.out;
}

TEST_F(StorageOwner, TheTrayAppOwnsTheStandardRootForItsWholeLife) {
  test::XvfbServer display;
  const auto root = dir / "data" / "Kobalune";
  const pid_t app = start({}, "app");
  waitUntilOwned(app, root);
  waitUntilSettled(root);

  expectTurnedAway({"spool", "check"}, root);
  expectTurnedAway({}, root); // a second tray app

  ::kill(app, SIGTERM);
  finish(app, "app");
  EXPECT_FALSE(holdsLock(app, root / StorageRootLock::fileName));
  EXPECT_EQ(run({"spool", "check"}).exitCode, 0);

  struct stat st {};
  ASSERT_EQ(::stat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the storage folder is the user's alone";
}

// Older builds left a root readable by every local user, and under a umask of 000 the
// spool's folders were 0777. Every folder is private whatever the umask, an existing root of
// this user's is made private, and another user's root is refused untouched.
TEST_F(StorageOwner, TheStorageFolderAndEveryFolderInItAreTheUsersAlone) {
  const auto root = dir / "storage";
  fs::create_directories(root);
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  const mode_t previous = ::umask(0);
  const auto check = run({"spool", "check", "--root", root.string()});
  ::umask(previous);
  EXPECT_EQ(check.exitCode, 0) << check.err;
  std::vector<fs::path> folders{root};
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_directory()) folders.push_back(entry.path());
  EXPECT_GE(folders.size(), 4u); // the root, spool, archive and the open session
  for (const auto& folder : folders) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }

  const auto theirs = dir / "theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  const auto before = snapshot();
  const auto refused = run({"spool", "check", "--root", theirs.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "ombrino: the storage folder " + theirs.string() +
                             " is not this user's own: it belongs to another user (uid 65534); choose another with "
                             "--root\n");
  EXPECT_EQ(snapshot(), before);
}

// A shortcut's `ombrino capture` holds the root for a moment; an autostarted tray app or
// another command that meets it waits for it instead of giving up.
TEST_F(StorageOwner, AMomentaryHolderIsWaitedFor) {
  test::XvfbServer display;
  const auto root = dir / "data" / "Kobalune";
  fs::create_directories(root);
  // flock(1) holds the lock as a command does, and says nothing of lasting.
  const auto holdFor = [&root](const char* seconds) {
    const auto file = (root / StorageRootLock::fileName).string();
    char* argv[] = {const_cast<char*>("flock"), const_cast<char*>(file.c_str()), const_cast<char*>("sleep"),
                    const_cast<char*>(seconds), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, "flock", nullptr, nullptr, argv, environ), 0);
    return pid;
  };

  pid_t holder = holdFor("2");
  waitUntilOwned(holder, root);
  const auto check = run({"spool", "check"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.err.find("waiting for it to finish"), std::string::npos) << check.err;
  ::waitpid(holder, nullptr, 0);

  holder = holdFor("2");
  waitUntilOwned(holder, root);
  const pid_t app = start({}, "app");
  waitUntilOwned(app, root);
  ::waitpid(holder, nullptr, 0);
  ::kill(app, SIGTERM);
  finish(app, "app");
}

} // namespace
} // namespace ombrino
