/*
 * Tests InotifyFileEventStreams against real folders with timed waits. start watches a folder
 * tree, leaving out the given paths, and calls the function on each change until the returned
 * handle is reset. Calls arrive on another thread, so the tests count them in an atomic and poll
 * or sleep before checking. Counter gathers the waits: one for further calls within a timeout, one
 * until calls stop. The cases cover trees moved in and out, a watched folder that is a link, the
 * folder vanishing and returning, folders made after the start, exclusions, and reads.
 */
#include "platform/linux/InotifyFileEventStream.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace ombrino {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
namespace fs = std::filesystem;

TEST(InotifyStream, NotifiesForTheWholeTreeUntilDestroyed) {
  TempDir dir, elsewhere;
  fs::create_directories(dir / "old" / "sub");
  fs::create_directories(elsewhere / "moved" / "inner");
  InotifyFileEventStreams streams;
  std::atomic<int> count = 0;
  // Polls every 10 ms for up to 200 rounds, about two seconds, and reports whether count rose
  // above seen.
  auto waitForMore = [&](int seen) {
    for (int i = 0; i < 200 && count <= seen; ++i) std::this_thread::sleep_for(10ms);
    return count > seen;
  };
  auto stream = streams.start(dir.path(), {}, [&] { ++count; });
  int seen = count;
  test::writeFile(dir / "old" / "sub" / "a", "1");
  EXPECT_TRUE(waitForMore(seen));
  fs::rename(elsewhere / "moved", dir / "old" / "moved"); // moved in with its subfolders
  // Lets the event for the move itself be counted before seen is taken, so only the later write
  // decides the check.
  std::this_thread::sleep_for(100ms);
  seen = count;
  test::writeFile(dir / "old" / "moved" / "inner" / "b", "2");
  EXPECT_TRUE(waitForMore(seen));
  // After leaving the tree, the moved folder's subfolders must no longer be watched.
  fs::rename(dir / "old" / "moved", elsewhere / "moved"); // moved out: no longer ours
  std::this_thread::sleep_for(100ms);
  seen = count;
  test::writeFile(elsewhere / "moved" / "inner" / "c", "3");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count, seen);
  // Resetting the handle ends the stream, and no call may come for the write that follows.
  stream.reset();
  seen = count;
  test::writeFile(dir / "old" / "d", "4");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count, seen);
}

TEST(InotifyStream, AWatchFolderThatIsALinkIsWatched) {
  TempDir dir;
  fs::create_directories(dir / "real" / "sub");
  fs::create_directory_symlink(dir / "real", dir / "OneDrive");
  InotifyFileEventStreams streams;
  std::atomic<int> count = 0;
  // Started on a link to a folder, a write inside the link's target must still be reported.
  auto stream = streams.start(dir / "OneDrive", {}, [&] { ++count; });
  test::writeFile(dir / "real" / "sub" / "a.pdf", "1");
  for (int i = 0; i < 200 && count == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GT(count, 0);
}

// Counts notify calls and waits for the next ones.
struct Counter {
  std::atomic<int> count = 0;
  std::function<void()> notify() {
    return [this] { ++count; };
  }
  // Checks once more after the deadline, so a call that lands right at the end still counts.
  bool more(int seen, std::chrono::milliseconds timeout = 2s) {
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      if (count > seen) return true;
      std::this_thread::sleep_for(10ms);
    }
    return count > seen;
  }
  // Waits until no call has come for a while, then returns the count.
  int quiet() {
    int seen;
    do {
      seen = count;
      std::this_thread::sleep_for(200ms);
    } while (count != seen);
    return seen;
  }
};

// A sync client may remove the folder and make it again, or move it away and back.
TEST(InotifyStream, FollowsTheFolderPathWhenTheFolderGoesAndComesBack) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&folder, const fs::path&away)> takeAway, bringBack;
  };
  std::vector<Case> cases{
      {"removed and made again", [](const fs::path& f, const fs::path&) { fs::remove_all(f); },
       [](const fs::path& f, const fs::path&) { fs::create_directories(f / "sub"); }},
      {"moved away and back", [](const fs::path& f, const fs::path& away) { fs::rename(f, away); },
       [](const fs::path& f, const fs::path& away) { fs::rename(away, f); }},
      {"parent removed and made again", [](const fs::path& f, const fs::path&) { fs::remove_all(f.parent_path()); },
       [](const fs::path& f, const fs::path&) { fs::create_directories(f / "sub"); }},
      {"parent moved away and back",
       [](const fs::path& f, const fs::path& away) {
         fs::rename(f, f.parent_path() / "moved"); // the folder leaves the path first
         fs::rename(f.parent_path(), away);
       },
       [](const fs::path& f, const fs::path& away) {
         // Undoes the take-away in reverse order: the parent returns first, then the folder moves
         // back into it.
         fs::rename(away, f.parent_path());
         fs::rename(f.parent_path() / "moved", f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path folder = dir / "parent" / "watch";
    fs::path away = dir / "away";
    fs::create_directories(folder / "sub");
    InotifyFileEventStreams streams;
    Counter calls;
    auto stream = streams.start(folder, {}, calls.notify());
    c.takeAway(folder, away);
    // Lets the calls caused by the take-away settle, so the baseline holds only what came before
    // the checks.
    int seen = calls.quiet();
    // away exists only in the move cases. When the parent was moved, away holds the parent, so the
    // file goes under moved/sub.
    if (fs::exists(away)) {
      // What happens in the moved folder is no longer at the watched path.
      test::writeFile(away / (fs::exists(away / "sub") ? "sub/x" : "moved/sub/x"), "elsewhere");
      EXPECT_FALSE(calls.more(seen, 300ms));
    }
    c.bringBack(folder, away);
    EXPECT_TRUE(calls.more(seen)); // once watched again, so the folder gets scanned
    seen = calls.quiet();
    // After the folder returns, both its top level and its subfolder must be watched again.
    test::writeFile(folder / "a.pdf", "1");
    EXPECT_TRUE(calls.more(seen));
    seen = calls.quiet();
    test::writeFile(folder / "sub" / "b.pdf", "2");
    EXPECT_TRUE(calls.more(seen));
  }
}

// A folder made after the start is watched, and so is the one made inside it at once.
TEST(InotifyStream, FoldersMadeAfterTheStartAreWatched) {
  TempDir dir;
  InotifyFileEventStreams streams;
  Counter calls;
  auto stream = streams.start(dir.path(), {}, calls.notify());
  // Both folders are made in one call, so deeper may exist before new is watched. A write inside
  // deeper must still notify.
  fs::create_directories(dir / "new" / "deeper");
  EXPECT_TRUE(calls.more(0));
  int seen = calls.quiet();
  test::writeFile(dir / "new" / "deeper" / "x.pdf", "changed deep inside");
  EXPECT_TRUE(calls.more(seen));
}

TEST(InotifyStream, LeavesOutTheExcludedPaths) {
  TempDir dir;
  fs::create_directories(dir / "store" / "deep");
  test::writeFile(dir / "ledger.json", "[]");
  InotifyFileEventStreams streams;
  Counter calls;
  // The folder itself among the exclusions would silence everything; it is ignored.
  auto stream = streams.start(dir.path(), {dir / "store", dir / "ledger.json", dir.path(), dir.path().parent_path()},
                              calls.notify());
  // Writes under store, including a folder made there after the start, and rewriting ledger.json
  // must all stay silent.
  test::writeFile(dir / "store" / "returns.json", "[]");
  test::writeFile(dir / "store" / "deep" / "x", "x");
  fs::create_directory(dir / "store" / "new");
  test::writeFile(dir / "store" / "new" / "y", "y");
  test::writeFile(dir / "ledger.json", "[1]");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(calls.count, 0);
  // A name that only begins with an excluded file's name is not excluded, so this write notifies.
  test::writeFile(dir / "ledger.json.other", "x");
  EXPECT_TRUE(calls.more(0));
}

TEST(InotifyStream, ReadingFilesDoesNotNotify) {
  TempDir dir;
  test::writeFile(dir / "a.pdf", "bytes");
  InotifyFileEventStreams streams;
  std::atomic<int> count = 0;
  auto stream = streams.start(dir.path(), {}, [&] { ++count; });
  // Reading opens and closes the file without changing it, and the count must stay at zero.
  for (int i = 0; i < 5; ++i) (void)test::readFile(dir / "a.pdf");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count, 0);
}

} // namespace
} // namespace ombrino
