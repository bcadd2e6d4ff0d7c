#pragma once
#include "core/ports/WorkerClock.hpp"
#include "core/returns/ReturnedDocument.hpp"
#include "core/storage/AppSupportPaths.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrino {

class FileSystem;
class FileEventStreams;
class ReturnLedger;

// Notices our PDFs coming back into the watch folder. Every file event anywhere in the
// folder's tree (the ledger's own files aside, should they lie in it) schedules one
// scan 0.4 s after the last event of a burst, and at most 2 s after its first, so a steady
// trickle of events cannot hold scans back; a scan keeps the stable, own PDFs
// directly in the folder, records them in the ledger and reports them through onChange.
// Events that come while a scan waits for its files to settle leave that scan alone and
// schedule the next one; only stop and retarget cut a scan short.
//
// All operations run one at a time on the watcher's own worker thread; the public
// calls wait for their turn and their result. onChange is called on that thread and
// may call back into the watcher.
class ReturnWatcher {
public:
  using OnChange = std::function<void(const std::vector<ReturnedDocument>&)>;
  // Reads one candidate: the return when the file is one of our PDFs, nothing when it is
  // not ours or does not open. One that throws (the reader could not be loaded, say) is
  // logged, and the file is left for the next scan.
  using Reader = std::function<std::optional<ReturnedDocument>(const std::filesystem::path&)>;

  static constexpr std::chrono::milliseconds debounceDelay{400};
  static constexpr std::chrono::milliseconds longestDebounce{2000};
  static constexpr std::chrono::milliseconds stabilityDelay{250};

  // Both delays are kept on `clock`.
  ReturnWatcher(std::filesystem::path watchFolder, std::shared_ptr<ReturnLedger> ledger, FileSystem& fileSystem,
                FileEventStreams& streams, Reader reader,
                std::shared_ptr<WorkerClock> clock = std::make_shared<SteadyWorkerClock>());
  ReturnWatcher(const AppSupportPaths& paths, std::shared_ptr<ReturnLedger> ledger, FileSystem& fileSystem,
                FileEventStreams& streams, Reader reader,
                std::shared_ptr<WorkerClock> clock = std::make_shared<SteadyWorkerClock>())
      : ReturnWatcher(paths.watchFolder, std::move(ledger), fileSystem, streams, std::move(reader), std::move(clock)) {}
  // Stops the stream and ends the worker; a scan under way is cut short.
  ~ReturnWatcher();
  ReturnWatcher(const ReturnWatcher&) = delete;
  ReturnWatcher& operator=(const ReturnWatcher&) = delete;

  bool recordUncommented() const;
  std::filesystem::path currentWatchFolder() const;

  // Starts the stream, scans once and calls handler with that scan's list, even when
  // empty. Throws KobaluneError::watchFailed when the stream cannot be created or
  // started (handler is not called), or the scan's ledger error.
  void start(OnChange handler);
  // Cancels a pending scan and ends the stream; no onChange follows once it returns.
  void stop();
  // Re-points the watcher. One never started, or stopped, only takes the folder; once
  // started, even when that start failed, it (re)starts the stream there, scans and calls
  // onChange. Fails as start does.
  void updateWatchFolder(const std::filesystem::path& folder);
  // Whether own PDFs without mark-up are recorded too; from the next scan on.
  void setRecordUncommented(bool record);
  // start and updateWatchFolder without waiting: each is queued behind the calls made
  // before it, and done hears on the worker thread how it ended (a null failure when it
  // succeeded). For an owner that awaits instead of blocking.
  using Done = std::function<void(std::exception_ptr failure)>;
  void startThen(OnChange handler, Done done);
  void updateWatchFolderThen(const std::filesystem::path& folder, Done done);
  // Scans the folder now: the returns accepted, in file-name order. Throws the
  // ledger's error when a record cannot be saved.
  std::vector<ReturnedDocument> scanNow();

private:
  struct Worker;
  static std::function<void()> startOn(Worker& w, OnChange handler);
  static std::function<void()> retargetOn(Worker& w, const std::filesystem::path& folder);
  std::unique_ptr<Worker> worker_;
};

} // namespace ombrino
