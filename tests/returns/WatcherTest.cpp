#include "core/base/KobaluneError.hpp"
#include "core/returns/ReturnLedger.hpp"
#include "core/returns/ReturnWatcher.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/returns/TestPdfs.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace ombrino {
namespace {

using namespace std::chrono_literals;
using test::annot;
using test::TempDir;
using test::TestPdf;
namespace fs = std::filesystem;

const std::string sessionText = "0f8fad5b-d9cb-469f-a165-70867728950e";

TestPdf marked() { return TestPdf().withPages(2).withSubject(sessionText).withAnnotations({{2, {annot("/Ink")}}}); }
TestPdf unmarked() { return TestPdf().withPages(2).withSubject(sessionText); }

// Every onChange call, in order, with a way to wait for the next ones.
class Calls {
public:
  ReturnWatcher::OnChange handler() {
    return [this](const std::vector<ReturnedDocument>& list) {
      std::lock_guard guard(mutex_);
      lists_.push_back(list);
      changed_.notify_all();
    };
  }
  bool waitFor(size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return lists_.size() >= count; });
  }
  size_t count() {
    std::lock_guard guard(mutex_);
    return lists_.size();
  }
  std::vector<ReturnedDocument> at(size_t i) {
    std::lock_guard guard(mutex_);
    return lists_.at(i);
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<ReturnedDocument>> lists_;
};

std::vector<std::string> names(const std::vector<ReturnedDocument>& list) {
  std::vector<std::string> result;
  for (const auto& d : list) result.push_back(d.fileURL.filename().string());
  return result;
}

class WatcherTest : public ::testing::Test {
protected:
  WatcherTest() {
    fs::create_directories(watch);
    fs::create_directories(root);
    fs::create_directories(staging);
  }
  // Written elsewhere and renamed in, as a sync client or a browser finishes a file.
  void drop(const std::string& name, const TestPdf& spec, const fs::path& folder = {}) {
    test::writePdf(staging / name, spec);
    fs::rename(staging / name, (folder.empty() ? watch : folder) / name);
  }

  TempDir dir;
  fs::path watch = dir / "watch";
  fs::path root = dir / "root";
  fs::path staging = dir / "staging";
  LinuxFileSystem fileSystem;
  InotifyFileEventStreams streams;
  std::shared_ptr<ReturnLedger> ledger = std::make_shared<ReturnLedger>(root, fileSystem);
  ReturnWatcher watcher{watch, ledger, fileSystem, streams};
  Calls calls;
};

TEST_F(WatcherTest, ScanKeepsOnlyStableOwnPdfsDirectlyInTheFolder) {
  drop("Ombrino-20260901-120000.pdf", marked());
  drop("Ombrino-20260901-130000.pdf", unmarked());
  drop("Ombrino-20260901-140000.pdf", marked().withCreator("GoodNotes"));  // foreign, despite its name
  drop("review.pdf", marked());                                            // ours by Creator
  drop(".Ombrino-20260901-150000.pdf", marked());
  drop("Ombrino-20260901-160000.PDF", marked());
  test::writeFile(watch / "Ombrino-20260901-170000.pdf", "");
  test::writeFile(watch / "Ombrino-20260901-180000.pdf", "not a PDF at all");
  fs::create_directory(watch / "inner");
  drop("Ombrino-20260901-190000.pdf", marked(), watch / "inner");

  watcher.setRecordUncommented(false);
  EXPECT_EQ(names(watcher.scanNow()), (std::vector<std::string>{"Ombrino-20260901-120000.pdf", "review.pdf"}));
  EXPECT_EQ(ledger->all().size(), 2u);

  watcher.setRecordUncommented(true);
  auto all = watcher.scanNow();
  EXPECT_EQ(names(all), (std::vector<std::string>{"Ombrino-20260901-120000.pdf", "Ombrino-20260901-130000.pdf",
                                                  "review.pdf"}));
  EXPECT_EQ(all[0].annotatedPages, std::vector<int64_t>{2});
  EXPECT_EQ(all[0].sessionID, Uuid::parse(sessionText));
  EXPECT_FALSE(all[1].isCommented());
  EXPECT_EQ(ledger->all().size(), 3u);
}

TEST_F(WatcherTest, GrowingFileIsSkippedUntilItSettles) {
  auto file = watch / "Ombrino-20260901-120000.pdf";
  test::writePdf(file, marked());
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    while (writing) {
      out << ' ' << std::flush;  // white space after %%EOF keeps it a valid PDF
      std::this_thread::sleep_for(20ms);
    }
  });
  auto duringWrite = watcher.scanNow();
  writing = false;
  writer.join();
  EXPECT_TRUE(duringWrite.empty());
  EXPECT_EQ(watcher.scanNow().size(), 1u);
}

TEST_F(WatcherTest, StartReportsTheFirstScanEvenWhenEmptyAndThenEachDrop) {
  watcher.start(calls.handler());
  ASSERT_EQ(calls.count(), 1u);
  EXPECT_TRUE(calls.at(0).empty());

  auto dropped = std::chrono::steady_clock::now();
  drop("Ombrino-20260901-120000.pdf", marked());
  ASSERT_TRUE(calls.waitFor(2));
  auto latency = std::chrono::steady_clock::now() - dropped;
  EXPECT_GE(latency, ReturnWatcher::debounceDelay + ReturnWatcher::stabilityDelay);
  EXPECT_LT(latency, 2s);
  ASSERT_EQ(calls.at(1).size(), 1u);
  EXPECT_TRUE(calls.at(1)[0].isCommented());
  EXPECT_EQ(ledger->commented().size(), 1u);
}

TEST_F(WatcherTest, BurstOfEventsGivesOneScanAndSubfoldersCount) {
  watcher.start(calls.handler());
  for (int i = 0; i < 10; ++i) {
    test::writeFile(watch / ("note" + std::to_string(i) + ".txt"), "x");
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_TRUE(calls.waitFor(2));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(calls.count(), 2u);

  // A subfolder made after start is watched, and so is the one made inside it.
  fs::create_directories(watch / "new" / "deeper");
  ASSERT_TRUE(calls.waitFor(3));
  std::this_thread::sleep_for(700ms);
  size_t before = calls.count();
  test::writeFile(watch / "new" / "deeper" / "x.pdf", "changed deep inside");
  EXPECT_TRUE(calls.waitFor(before + 1));
}

TEST_F(WatcherTest, StopMeansNoLaterCalls) {
  watcher.start(calls.handler());
  drop("Ombrino-20260901-120000.pdf", marked());  // a scan is now pending
  watcher.stop();
  size_t afterStop = calls.count();
  drop("Ombrino-20260901-130000.pdf", marked());
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(calls.count(), afterStop);
}

TEST_F(WatcherTest, RetargetOnAStoppedWatcherOnlyMovesIt) {
  auto other = dir / "other";
  fs::create_directory(other);
  drop("Ombrino-20260901-120000.pdf", marked(), other);
  watcher.updateWatchFolder(other);
  EXPECT_EQ(watcher.currentWatchFolder(), other);
  EXPECT_TRUE(ledger->all().empty());
}

TEST_F(WatcherTest, RetargetCancelsThePendingScanAndScansTheNewFolder) {
  auto other = dir / "other";
  fs::create_directory(other);
  drop("Ombrino-20260901-120000.pdf", marked(), other);
  watcher.start(calls.handler());
  drop("Ombrino-20260901-130000.pdf", marked());  // schedules a scan of the old folder
  watcher.updateWatchFolder(other);
  ASSERT_EQ(calls.count(), 2u);
  EXPECT_EQ(names(calls.at(1)), std::vector<std::string>{"Ombrino-20260901-120000.pdf"});
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(calls.count(), 2u);
  EXPECT_EQ(ledger->all().size(), 1u);

  drop("Ombrino-20260901-140000.pdf", marked(), other);
  ASSERT_TRUE(calls.waitFor(3));
  EXPECT_EQ(calls.at(2).size(), 2u);
}

TEST_F(WatcherTest, OnChangeMayCallBackIntoTheWatcher) {
  std::vector<ReturnedDocument> rescanned;
  watcher.start([&](const std::vector<ReturnedDocument>&) { rescanned = watcher.scanNow(); });
  EXPECT_TRUE(rescanned.empty());
}

TEST_F(WatcherTest, MissingFolderScansEmptyButCannotBeWatched) {
  auto missing = dir / "missing";
  watcher.updateWatchFolder(missing);
  EXPECT_TRUE(watcher.scanNow().empty());
  try {
    watcher.start(calls.handler());
    FAIL() << "started";
  } catch (const KobaluneError& error) {
    EXPECT_EQ(error, KobaluneError::captureFailed("could not create FSEventStream for " + missing.string()));
  }
  EXPECT_EQ(calls.count(), 0u);
}

TEST_F(WatcherTest, StartFailsWhenTheLedgerCannotSave) {
  drop("Ombrino-20260901-120000.pdf", marked());
  auto blockedLedger = std::make_shared<ReturnLedger>(dir / "no-such-root", fileSystem);
  ReturnWatcher blocked(watch, blockedLedger, fileSystem, streams);
  EXPECT_THROW(blocked.start(calls.handler()), KobaluneError);
  EXPECT_EQ(calls.count(), 0u);
}

// The ledger's own writes must not wake the watcher, or every scan schedules the next.
TEST_F(WatcherTest, LedgerInsideTheWatchedTreeDoesNotKeepItScanning) {
  for (const fs::path& ledgerRoot : {watch / "sub" / "store", watch}) {
    SCOPED_TRACE(ledgerRoot);
    fs::create_directories(ledgerRoot);
    Calls own;
    auto inside = std::make_shared<ReturnLedger>(ledgerRoot, fileSystem);
    ReturnWatcher watching(watch, inside, fileSystem, streams);
    watching.start(own.handler());
    drop("Ombrino-20260901-120000.pdf", marked());
    ASSERT_TRUE(own.waitFor(2));
    ASSERT_TRUE(fs::exists(ledgerRoot / "returns.json"));
    size_t settled = own.count();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(own.count(), settled);
    watching.stop();
    fs::remove(watch / "Ombrino-20260901-120000.pdf");
  }
}

struct FailingStreams : FileEventStreams {
  std::unique_ptr<FileEventStream> start(const fs::path&, const std::vector<fs::path>&, std::function<void()>) override {
    throw FileEventStreamError(FileEventStreamError::Stage::start, "no thread");
  }
};

TEST(WatcherStream, StartFailureHasItsOwnText) {
  TempDir dir;
  LinuxFileSystem fileSystem;
  FailingStreams streams;
  ReturnWatcher watcher(dir.path(), std::make_shared<ReturnLedger>(dir.path(), fileSystem), fileSystem, streams);
  try {
    watcher.start({});
    FAIL() << "started";
  } catch (const KobaluneError& error) {
    EXPECT_EQ(error.errorDescription(), "The screenshot could not be taken. FSEventStreamStart failed for " +
                                            dir.path().string());
  }
}

TEST(InotifyStream, NotifiesForTheWholeTreeUntilDestroyed) {
  TempDir dir, elsewhere;
  fs::create_directories(dir / "old" / "sub");
  fs::create_directories(elsewhere / "moved" / "inner");
  InotifyFileEventStreams streams;
  std::atomic<int> count = 0;
  auto waitForMore = [&](int seen) {
    for (int i = 0; i < 200 && count <= seen; ++i) std::this_thread::sleep_for(10ms);
    return count > seen;
  };
  auto stream = streams.start(dir.path(), {}, [&] { ++count; });
  int seen = count;
  test::writeFile(dir / "old" / "sub" / "a", "1");
  EXPECT_TRUE(waitForMore(seen));
  fs::rename(elsewhere / "moved", dir / "old" / "moved");  // moved in with its subfolders
  std::this_thread::sleep_for(100ms);
  seen = count;
  test::writeFile(dir / "old" / "moved" / "inner" / "b", "2");
  EXPECT_TRUE(waitForMore(seen));
  fs::rename(dir / "old" / "moved", elsewhere / "moved");  // moved out: no longer ours
  std::this_thread::sleep_for(100ms);
  seen = count;
  test::writeFile(elsewhere / "moved" / "inner" / "c", "3");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count, seen);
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
    std::function<void(const fs::path& folder, const fs::path& away)> takeAway, bringBack;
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
         fs::rename(f, f.parent_path() / "moved");  // the folder leaves the path first
         fs::rename(f.parent_path(), away);
       },
       [](const fs::path& f, const fs::path& away) {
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
    int seen = calls.quiet();
    if (fs::exists(away)) {
      // What happens in the moved folder is no longer at the watched path.
      test::writeFile(away / (fs::exists(away / "sub") ? "sub/x" : "moved/sub/x"), "elsewhere");
      EXPECT_FALSE(calls.more(seen, 300ms));
    }
    c.bringBack(folder, away);
    EXPECT_TRUE(calls.more(seen));  // once watched again, so the folder gets scanned
    seen = calls.quiet();
    test::writeFile(folder / "a.pdf", "1");
    EXPECT_TRUE(calls.more(seen));
    seen = calls.quiet();
    test::writeFile(folder / "sub" / "b.pdf", "2");
    EXPECT_TRUE(calls.more(seen));
  }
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
  test::writeFile(dir / "store" / "returns.json", "[]");
  test::writeFile(dir / "store" / "deep" / "x", "x");
  fs::create_directory(dir / "store" / "new");
  test::writeFile(dir / "store" / "new" / "y", "y");
  test::writeFile(dir / "ledger.json", "[1]");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(calls.count, 0);
  test::writeFile(dir / "ledger.json.other", "x");
  EXPECT_TRUE(calls.more(0));
}

TEST(InotifyStream, ReadingFilesDoesNotNotify) {
  TempDir dir;
  test::writeFile(dir / "a.pdf", "bytes");
  InotifyFileEventStreams streams;
  std::atomic<int> count = 0;
  auto stream = streams.start(dir.path(), {}, [&] { ++count; });
  for (int i = 0; i < 5; ++i) (void)test::readFile(dir / "a.pdf");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count, 0);
}

} // namespace
} // namespace ombrino
