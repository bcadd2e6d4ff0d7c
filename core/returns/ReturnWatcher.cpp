#include "core/returns/ReturnWatcher.hpp"

#include "core/base/AtomicFile.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/ports/FileEventStream.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"
#include "core/returns/ReturnLedger.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace ombrino {

namespace {
using CancelToken = std::shared_ptr<std::atomic<bool>>;
} // namespace

struct ReturnWatcher::Worker {
  Worker(std::filesystem::path folder, std::shared_ptr<ReturnLedger> sharedLedger, FileSystem& files,
         FileEventStreams& eventStreams, Reader pdfReader, std::shared_ptr<WorkerClock> workerClock)
      : ledger(std::move(sharedLedger)), fileSystem(files), streams(eventStreams), reader(std::move(pdfReader)),
        clock(std::move(workerClock)), watchFolder(std::move(folder)) {
    thread = std::thread([this] { run(); });
  }

  ~Worker() {
    {
      std::lock_guard guard(mutex);
      shuttingDown = true;
      cancelPendingLocked();
    }
    clock->wake();
    thread.join();
    stream.reset(); // joins the stream's reader; its notify finds shuttingDown set
  }

  // Runs an operation on the worker thread and waits for its result or exception.
  template <class Operation>
  auto perform(Operation operation) -> decltype(operation()) {
    if (std::this_thread::get_id() == thread.get_id()) return operation();
    std::packaged_task<decltype(operation())()> task(std::move(operation));
    auto result = task.get_future();
    {
      std::lock_guard guard(mutex);
      jobs.emplace_back([&task] { task(); });
    }
    clock->wake();
    return result.get();
  }

  // Queues an operation behind the others without waiting for it; done hears, on the
  // worker thread, how it ended.
  void post(std::function<void()> operation, Done done) {
    {
      std::lock_guard guard(mutex);
      jobs.emplace_back([operation = std::move(operation), done = std::move(done)] {
        std::exception_ptr failure;
        try {
          operation();
        } catch (...) {
          failure = std::current_exception();
        }
        if (done) done(failure);
      });
    }
    clock->wake();
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (!jobs.empty()) {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
        continue;
      }
      if (shuttingDown) return;
      if (!deadline || clock->now() < *deadline) {
        clock->wait(lock, deadline);
        continue;
      }
      deadline.reset();
      auto token = std::make_shared<std::atomic<bool>>(false);
      runningScan = token;
      lock.unlock();
      debouncedScan(token);
      lock.lock();
      runningScan.reset();
    }
  }

  // Any thread: called by the stream for every batch of file events. A scan under way
  // goes on: a trickle of unrelated events (a sync client's status file) would
  // otherwise cut every scan short and nothing would ever be recorded.
  void onFileEvent() {
    {
      std::lock_guard guard(mutex);
      if (shuttingDown) return;
      const auto now = clock->now();
      if (!deadline) burstStart = now;
      deadline = std::min(now + debounceDelay, burstStart + longestDebounce);
    }
    clock->wake();
  }

  void cancelPendingLocked() {
    deadline.reset();
    if (runningScan) *runningScan = true;
  }

  // Called before a stop or retarget is queued, so a scan that is waiting ends at once.
  void cancelPending() {
    {
      std::lock_guard guard(mutex);
      cancelPendingLocked();
    }
    clock->wake();
  }

  // Sleeps on the monotonic clock; false when cancelled or shutting down before the end.
  bool sleepFor(std::chrono::milliseconds duration, const CancelToken& token) {
    std::unique_lock lock(mutex);
    auto until = clock->now() + duration;
    for (;;) {
      if (shuttingDown || (token && token->load())) return false;
      if (clock->now() >= until) return true;
      clock->wait(lock, until);
    }
  }

  void debouncedScan(const CancelToken& token) {
    if (token->load()) return;
    try {
      auto list = scan(token);
      if (list && onChange) onChange(*list);
    } catch (const std::exception& error) {
      // The owner hears of no change; the next file event scans again.
      Log::error("returns", "could not record the returns in " + currentFolder().string() + ": " + error.what());
    } catch (...) {
      Log::error("returns", "could not record the returns in " + currentFolder().string());
    }
  }

  // Worker thread only.
  void stopStream() {
    {
      std::lock_guard guard(mutex);
      cancelPendingLocked();
    }
    stream.reset();
    // The stream may have reported an event while it was being torn down.
    std::lock_guard guard(mutex);
    deadline.reset();
  }

  void startStream(const std::filesystem::path& folder) {
    try {
      // The ledger may live inside the watched tree; its own writes are no returns.
      const auto& ledgerFile = ledger->fileURL();
      std::vector<std::filesystem::path> excluded{ledgerFile.parent_path(), ledgerFile,
                                                  AtomicFile::temporaryPath(ledgerFile)};
      stream = streams.start(folder, excluded, [this] { onFileEvent(); });
    } catch (const FileEventStreamError& error) {
      if (error.stage == FileEventStreamError::Stage::create) throw KobaluneError::watchFailed(error.what());
      throw KobaluneError::watchFailed("could not start watching " + folder.string() + ": " + error.what());
    }
  }

  std::optional<int64_t> sizeOf(const std::filesystem::path& file) {
    try {
      return fileSystem.attributes(file).size;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // The accepted returns, or nothing when the scan was cancelled (stopped or retargeted)
  // during its wait: files whose second reading was not 0.25 s after the first are not
  // trusted to be complete.
  std::optional<std::vector<ReturnedDocument>> scan(const CancelToken& token) {
    std::filesystem::path folder = currentFolder();
    std::vector<DirectoryEntry> children;
    try {
      children = fileSystem.list(folder, /*skipHidden=*/false);
    } catch (const std::exception&) {
      return std::vector<ReturnedDocument>{};
    }
    std::sort(children.begin(), children.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    struct Candidate {
      std::filesystem::path path;
      std::optional<int64_t> firstSize;
    };
    std::vector<Candidate> candidates;
    for (const auto& child : children) {
      if (!child.name.ends_with(".pdf") || child.name.starts_with('.')) continue;
      candidates.push_back({child.path, std::nullopt});
    }
    // One wait for all candidates: each still gets two readings 0.25 s apart.
    for (auto& candidate : candidates) candidate.firstSize = sizeOf(candidate.path);
    if (!candidates.empty() && !sleepFor(stabilityDelay, token)) return std::nullopt;

    bool recordAll = recordUncommentedFlag.load();
    std::vector<ReturnedDocument> accepted;
    for (const auto& candidate : candidates) {
      if (!candidate.firstSize) continue;
      auto secondSize = sizeOf(candidate.path);
      if (!secondSize || *secondSize != *candidate.firstSize || *secondSize < 1) continue;
      auto returned = read(candidate.path);
      if (!returned || (!recordAll && !returned->isCommented())) continue;
      accepted.push_back(std::move(*returned));
    }
    // One write for the whole scan: a crash before it loses nothing that the next
    // scan, which inspects every file again, would not record anyway.
    if (!accepted.empty()) ledger->record(accepted);
    return accepted;
  }

  std::optional<ReturnedDocument> read(const std::filesystem::path& file) {
    try {
      return reader(file);
    } catch (const std::exception& error) {
      Log::error("returns", "could not read " + file.string() + ": " + error.what());
      return std::nullopt;
    }
  }

  std::vector<ReturnedDocument> scanOrEmpty() { return scan(nullptr).value_or(std::vector<ReturnedDocument>{}); }

  std::filesystem::path currentFolder() {
    std::lock_guard guard(mutex);
    return watchFolder;
  }

  std::shared_ptr<ReturnLedger> ledger;
  FileSystem& fileSystem;
  FileEventStreams& streams;
  Reader reader;
  std::shared_ptr<WorkerClock> clock;
  std::atomic<bool> recordUncommentedFlag{true};

  // Worker thread only.
  OnChange onChange;
  std::unique_ptr<FileEventStream> stream;
  bool wanted = false; // start was asked for and stop was not: a failed start is retried on retarget

  // Under mutex.
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  std::optional<WorkerClock::TimePoint> deadline;
  WorkerClock::TimePoint burstStart{}; // of the burst that set the deadline
  CancelToken runningScan;
  bool shuttingDown = false;
  std::filesystem::path watchFolder;

  std::thread thread;
};

ReturnWatcher::ReturnWatcher(std::filesystem::path watchFolder, std::shared_ptr<ReturnLedger> ledger,
                             FileSystem& fileSystem, FileEventStreams& streams, Reader reader,
                             std::shared_ptr<WorkerClock> clock)
    : worker_(std::make_unique<Worker>(std::move(watchFolder), std::move(ledger), fileSystem, streams,
                                       std::move(reader), std::move(clock))) {}

ReturnWatcher::~ReturnWatcher() = default;

bool ReturnWatcher::recordUncommented() const { return worker_->recordUncommentedFlag.load(); }

std::filesystem::path ReturnWatcher::currentWatchFolder() const { return worker_->currentFolder(); }

void ReturnWatcher::setRecordUncommented(bool record) { worker_->recordUncommentedFlag.store(record); }

void ReturnWatcher::start(OnChange handler) { worker_->perform(startOn(*worker_, std::move(handler))); }

void ReturnWatcher::startThen(OnChange handler, Done done) {
  worker_->post(startOn(*worker_, std::move(handler)), std::move(done));
}

std::function<void()> ReturnWatcher::startOn(Worker& w, OnChange handler) {
  return [&w, handler = std::move(handler)] {
    w.onChange = handler;
    w.wanted = true;
    if (w.stream) w.stopStream();
    w.startStream(w.currentFolder());
    auto list = w.scanOrEmpty();
    if (handler) handler(list);
  };
}

void ReturnWatcher::stop() {
  Worker& w = *worker_;
  w.cancelPending();
  w.perform([&w] {
    w.wanted = false;
    w.stopStream();
  });
}

void ReturnWatcher::updateWatchFolder(const std::filesystem::path& folder) {
  worker_->cancelPending();
  worker_->perform(retargetOn(*worker_, folder));
}

void ReturnWatcher::updateWatchFolderThen(const std::filesystem::path& folder, Done done) {
  worker_->cancelPending();
  worker_->post(retargetOn(*worker_, folder), std::move(done));
}

std::function<void()> ReturnWatcher::retargetOn(Worker& w, const std::filesystem::path& folder) {
  return [&w, folder] {
    w.stopStream();
    {
      std::lock_guard guard(w.mutex);
      w.watchFolder = folder;
    }
    if (!w.wanted) return;
    w.startStream(folder);
    auto list = w.scanOrEmpty();
    if (w.onChange) w.onChange(list);
  };
}

std::vector<ReturnedDocument> ReturnWatcher::scanNow() {
  Worker& w = *worker_;
  return w.perform([&w] { return w.scanOrEmpty(); });
}

} // namespace ombrino
