#include "core/base/KobaluneError.hpp"
#include "core/returns/AnnotationInspector.hpp"
#include "core/returns/ReturnLedger.hpp"
#include "core/returns/ReturnWatcher.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/returns/TestPdfs.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/FakeFileEventStreams.hpp"
#include "tests/support/ManualWorkerClock.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace ombrino {
namespace {

using namespace std::chrono_literals;
using test::annot;
using test::FakeFileEventStreams;
using test::ManualWorkerClock;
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
      auto now = std::chrono::steady_clock::now();
      std::lock_guard guard(mutex_);
      lists_.push_back(list);
      for (const auto& d : list) seenAt_.try_emplace(d.fileURL.filename().string(), now);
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
  // Waits until a call lists the file; when it came, or nothing after the timeout.
  std::optional<std::chrono::steady_clock::time_point> waitForFile(const std::string& name,
                                                                   std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return seenAt_.contains(name); });
    auto found = seenAt_.find(name);
    return found == seenAt_.end() ? std::nullopt : std::optional(found->second);
  }
  bool reported(const std::string& name) {
    std::lock_guard guard(mutex_);
    return seenAt_.contains(name);
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<ReturnedDocument>> lists_;
  std::map<std::string, std::chrono::steady_clock::time_point> seenAt_; // first report of each file
};

std::vector<std::string> names(const std::vector<ReturnedDocument>& list) {
  std::vector<std::string> result;
  for (const auto& d : list) result.push_back(d.fileURL.filename().string());
  return result;
}

// A watch folder, a storage root, and returns dropped in.
struct Folders {
  Folders() {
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
};

class WatcherTest : public ::testing::Test, protected Folders {
protected:
  LinuxFileSystem fileSystem;
  InotifyFileEventStreams streams;
  std::shared_ptr<ReturnLedger> ledger = std::make_shared<ReturnLedger>(root, fileSystem);
  ReturnWatcher watcher{watch, ledger, fileSystem, streams, AnnotationInspector::readReturn};
  Calls calls;
};

TEST_F(WatcherTest, ScanKeepsOnlyStableOwnPdfsDirectlyInTheFolder) {
  drop("Ombrino-20260901-120000.pdf", marked());
  drop("Ombrino-20260901-130000.pdf", unmarked());
  drop("Ombrino-20260901-140000.pdf", marked().withCreator("GoodNotes")); // foreign, despite its name
  drop("review.pdf", marked());                                           // ours by Creator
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
  EXPECT_EQ(names(all),
            (std::vector<std::string>{"Ombrino-20260901-120000.pdf", "Ombrino-20260901-130000.pdf", "review.pdf"}));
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
      out << ' ' << std::flush; // white space after %%EOF keeps it a valid PDF
      std::this_thread::sleep_for(20ms);
    }
  });
  auto duringWrite = watcher.scanNow();
  writing = false;
  writer.join();
  EXPECT_TRUE(duringWrite.empty());
  EXPECT_EQ(watcher.scanNow().size(), 1u);
}

// A reader that cannot work (its module did not load) leaves the file to a later scan.
TEST_F(WatcherTest, AFileTheReaderFailsOnIsLoggedAndReadAgainNextScan) {
  drop("Ombrino-20260901-120000.pdf", marked());
  std::atomic<bool> failing = true;
  ReturnWatcher reading(watch, ledger, fileSystem, streams, [&](const fs::path& file) {
    if (failing) throw std::runtime_error("could not load ombrino-pdf.so: gone");
    return AnnotationInspector::readReturn(file);
  });
  test::CapturingLog log;
  EXPECT_TRUE(reading.scanNow().empty());
  EXPECT_EQ(log.messages("returns"),
            std::vector<std::string>{"could not read " + (watch / "Ombrino-20260901-120000.pdf").string() +
                                     ": could not load ombrino-pdf.so: gone"});
  EXPECT_TRUE(ledger->all().empty());
  failing = false;
  EXPECT_EQ(names(reading.scanNow()), std::vector<std::string>{"Ombrino-20260901-120000.pdf"});
  EXPECT_EQ(ledger->all().size(), 1u);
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

TEST_F(WatcherTest, RetargetOnAStoppedWatcherOnlyMovesIt) {
  auto other = dir / "other";
  fs::create_directory(other);
  drop("Ombrino-20260901-120000.pdf", marked(), other);
  watcher.updateWatchFolder(other);
  EXPECT_EQ(watcher.currentWatchFolder(), other);
  EXPECT_TRUE(ledger->all().empty());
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
    EXPECT_EQ(error.errorDescription(), "The return folder could not be watched. could not watch " + missing.string() +
                                            ": No such file or directory");
  }
  EXPECT_EQ(calls.count(), 0u);
}

// A watch folder missing at launch: choosing another folder starts the watcher then, and a
// second failure is reported rather than taken in silence.
TEST_F(WatcherTest, AStartThatFailedIsMadeWhenTheFolderChanges) {
  watcher.updateWatchFolder(dir / "missing");
  EXPECT_THROW(watcher.start(calls.handler()), KobaluneError);
  EXPECT_THROW(watcher.updateWatchFolder(dir / "also-missing"), KobaluneError);
  EXPECT_EQ(calls.count(), 0u);

  watcher.updateWatchFolder(watch);
  ASSERT_EQ(calls.count(), 1u) << "the first scan of the started watcher";
  drop("Ombrino-20260901-120000.pdf", marked());
  ASSERT_TRUE(calls.waitFor(2));
  EXPECT_EQ(names(calls.at(1)), std::vector<std::string>{"Ombrino-20260901-120000.pdf"});

  watcher.stop(); // a stopped watcher is not started again by a retarget
  auto other = dir / "other";
  fs::create_directory(other);
  watcher.updateWatchFolder(other);
  drop("Ombrino-20260901-130000.pdf", marked(), other);
  EXPECT_FALSE(calls.waitFor(3, 1500ms));
}

TEST_F(WatcherTest, StartFailsWhenTheLedgerCannotSave) {
  drop("Ombrino-20260901-120000.pdf", marked());
  auto blockedLedger = std::make_shared<ReturnLedger>(dir / "no-such-root", fileSystem);
  ReturnWatcher blocked(watch, blockedLedger, fileSystem, streams, AnnotationInspector::readReturn);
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
    ReturnWatcher watching(watch, inside, fileSystem, streams, AnnotationInspector::readReturn);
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

// A sync client may touch its status file every half second; a return landing
// meanwhile must still be recorded about as fast as in a quiet folder.
TEST_F(WatcherTest, ASteadyTrickleOfEventsDoesNotHoldBackAReturn) {
  watcher.start(calls.handler());
  std::atomic<bool> touching = true;
  std::thread touch([&] {
    for (int i = 0; i < 10 && touching; ++i) {
      test::writeFile(watch / ".sync-status", std::to_string(i));
      std::this_thread::sleep_for(500ms);
    }
  });
  std::this_thread::sleep_for(1200ms);
  auto landed = std::chrono::steady_clock::now();
  drop("Ombrino-20260901-120000.pdf", marked());
  auto recorded = calls.waitForFile("Ombrino-20260901-120000.pdf", 6s);
  touching = false;
  touch.join();
  ASSERT_TRUE(recorded) << "never recorded";
  EXPECT_LT(*recorded - landed, 1500ms);
  EXPECT_EQ(ledger->all().size(), 1u);
}

TEST(WatcherStream, StartFailureHasItsOwnText) {
  TempDir dir;
  LinuxFileSystem fileSystem;
  FakeFileEventStreams streams;
  streams.failAt = FileEventStreamError::Stage::start;
  ReturnWatcher watcher(dir.path(), std::make_shared<ReturnLedger>(dir.path(), fileSystem), fileSystem, streams,
                        AnnotationInspector::readReturn);
  try {
    watcher.start({});
    FAIL() << "started";
  } catch (const KobaluneError& error) {
    EXPECT_EQ(error.errorDescription(), "The return folder could not be watched. could not start watching " +
                                            dir.path().string() + ": refused by the test");
  }
}

// A watcher over a fake event stream and a clock that moves only when told: the
// debounce, stop and retarget logic without sleeping.
struct Rig : Folders {
  // Moves the clock on and waits until the watcher has done what that time asks.
  void pass(std::chrono::milliseconds time) {
    clock->advance(time);
    ASSERT_TRUE(clock->settle()) << "the watcher is still busy";
  }
  // Waits until a scan that began at the current time waits for its files to settle.
  bool scanWaits() { return clock->awaitWaitEnding(clock->now() + ReturnWatcher::stabilityDelay); }

  LinuxFileSystem fileSystem;
  FakeFileEventStreams streams;
  std::shared_ptr<ManualWorkerClock> clock = std::make_shared<ManualWorkerClock>();
  std::shared_ptr<ReturnLedger> ledger = std::make_shared<ReturnLedger>(root, fileSystem);
  ReturnWatcher watcher{watch, ledger, fileSystem, streams, AnnotationInspector::readReturn, clock};
  Calls calls;
};

class WatcherLogicTest : public ::testing::Test, protected Rig {};

TEST_F(WatcherLogicTest, ABurstOfEventsGivesOneScanAfterItsLastEvent) {
  watcher.start(calls.handler());
  auto started = streams.starts();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].folder, watch);
  EXPECT_EQ(started[0].excluded, (std::vector<fs::path>{root, root / "returns.json", root / "returns.json.tmp"}));
  ASSERT_EQ(calls.count(), 1u);

  for (int i = 0; i < 10; ++i) { // ten events within 0.3 s
    ASSERT_EQ(streams.emit(), 1u);
    pass(30ms);
  }
  pass(ReturnWatcher::debounceDelay - 31ms); // 1 ms before 0.4 s after the last event
  EXPECT_EQ(calls.count(), 1u);
  pass(1ms);
  EXPECT_EQ(calls.count(), 2u);
  pass(10s);
  EXPECT_EQ(calls.count(), 2u);
}

// A scan whose returns cannot be recorded reports no change, and says why in the log.
TEST_F(WatcherLogicTest, AScanThatCannotRecordIsLogged) {
  watcher.start(calls.handler());
  fs::remove_all(root); // the ledger has nowhere to be written
  test::CapturingLog log;
  drop("Ombrino-20260901-120000.pdf", marked());
  streams.emit();
  pass(ReturnWatcher::debounceDelay);
  ASSERT_TRUE(scanWaits());
  pass(ReturnWatcher::stabilityDelay);
  EXPECT_EQ(calls.count(), 1u);
  const auto lines = log.messages("returns");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("could not record the returns in " + watch.string() + ": ")) << lines[0];
}

TEST_F(WatcherLogicTest, EventsDuringAScansWaitKeepItsResultAndScheduleTheNextScan) {
  watcher.start(calls.handler());
  drop("Ombrino-20260901-120000.pdf", marked());
  streams.emit();
  pass(ReturnWatcher::debounceDelay);
  ASSERT_TRUE(scanWaits());
  streams.emit();
  pass(100ms);
  streams.emit(); // the last event: the next scan comes 0.4 s after it
  pass(ReturnWatcher::stabilityDelay - 100ms);
  ASSERT_EQ(calls.count(), 2u);
  EXPECT_EQ(names(calls.at(1)), std::vector<std::string>{"Ombrino-20260901-120000.pdf"});
  EXPECT_EQ(ledger->all().size(), 1u);

  pass(ReturnWatcher::debounceDelay - ReturnWatcher::stabilityDelay + 100ms - 1ms);
  EXPECT_EQ(clock->waitingUntil(), clock->now() + 1ms);
  pass(1ms);
  ASSERT_TRUE(scanWaits());
  pass(ReturnWatcher::stabilityDelay);
  EXPECT_EQ(calls.count(), 3u);
}

// Events at a steady interval for 5 s, a return landing after 1 s: events farther apart than
// the debounce let scans through between them; closer ones are cut off 2 s into the burst.
TEST(WatcherLogic, ASteadyTrickleOfEventsDoesNotHoldBackAReturn) {
  struct Case {
    std::chrono::milliseconds interval, recordedWithin;
  };
  for (const Case& c : {Case{500ms, 1000ms}, Case{200ms, 1300ms}, Case{50ms, 1300ms}}) {
    SCOPED_TRACE(c.interval.count());
    Rig rig;
    rig.watcher.start(rig.calls.handler());
    const auto landing = 1000ms;
    std::optional<std::chrono::milliseconds> recordedAfter;
    for (auto time = 0ms; time < 5000ms; time += 50ms) {
      if (time == landing) rig.drop("Ombrino-20260901-120000.pdf", marked());
      if (time % c.interval == 0ms) rig.streams.emit();
      rig.pass(50ms);
      if (!recordedAfter && rig.calls.reported("Ombrino-20260901-120000.pdf")) recordedAfter = time + 50ms - landing;
    }
    ASSERT_TRUE(recordedAfter) << "never recorded";
    EXPECT_LE(*recordedAfter, c.recordedWithin);
  }
}

// Only stop and retarget throw a scan away, whether it waits for its start or for the
// files to settle; neither records nor reports anything of it later.
TEST(WatcherLogic, StopAndRetargetCutAPendingOrWaitingScanShort) {
  struct Case {
    const char* name;
    bool retarget;
    bool scanRunning;
  };
  for (const Case& c : {Case{"stop a pending scan", false, false}, Case{"stop a waiting scan", false, true},
                        Case{"retarget a pending scan", true, false}, Case{"retarget a waiting scan", true, true}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto empty = rig.dir / "empty";
    fs::create_directory(empty);
    rig.watcher.start(rig.calls.handler());
    rig.drop("Ombrino-20260901-120000.pdf", marked());
    rig.streams.emit();
    rig.pass(c.scanRunning ? ReturnWatcher::debounceDelay : 200ms);
    EXPECT_EQ(rig.clock->waitingUntil(), rig.clock->now() + (c.scanRunning ? ReturnWatcher::stabilityDelay
                                                                           : ReturnWatcher::debounceDelay - 200ms));
    if (c.retarget)
      rig.watcher.updateWatchFolder(empty); // whose own scan waits for nothing
    else
      rig.watcher.stop();
    EXPECT_EQ(rig.calls.count(), c.retarget ? 2u : 1u);
    if (!c.retarget) {
      EXPECT_EQ(rig.streams.emit(), 0u);
    }
    rig.pass(10s);
    EXPECT_EQ(rig.calls.count(), c.retarget ? 2u : 1u);
    EXPECT_TRUE(rig.ledger->all().empty());
    EXPECT_EQ(rig.streams.runningCount(), c.retarget ? 1u : 0u);
  }
}

TEST_F(WatcherLogicTest, RetargetScansTheNewFolderAndWatchesOnlyThere) {
  auto other = dir / "other";
  fs::create_directory(other);
  drop("Ombrino-20260901-120000.pdf", marked(), other);
  watcher.start(calls.handler());
  drop("Ombrino-20260901-130000.pdf", marked());
  streams.emit(); // a scan of the old folder is pending
  auto retarget = std::async(std::launch::async, [&] { watcher.updateWatchFolder(other); });
  ASSERT_TRUE(scanWaits());
  pass(ReturnWatcher::stabilityDelay);
  retarget.get();
  ASSERT_EQ(calls.count(), 2u);
  EXPECT_EQ(names(calls.at(1)), std::vector<std::string>{"Ombrino-20260901-120000.pdf"});
  pass(10s);
  EXPECT_EQ(calls.count(), 2u);
  EXPECT_EQ(ledger->all().size(), 1u);
  auto started = streams.starts();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].folder, other);
  EXPECT_EQ(streams.runningCount(), 1u);

  drop("Ombrino-20260901-140000.pdf", marked(), other);
  streams.emit();
  pass(ReturnWatcher::debounceDelay);
  ASSERT_TRUE(scanWaits());
  pass(ReturnWatcher::stabilityDelay);
  ASSERT_EQ(calls.count(), 3u);
  EXPECT_EQ(calls.at(2).size(), 2u);
}

} // namespace
} // namespace ombrino
