#pragma once
#include "core/ports/WorkerClock.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace ombrino::test {

// A worker clock that stands still until the test moves it on. settle() waits, in real
// time up to a bound, until the worker waits again with nothing due: by then it has done
// everything that the time so far and the wakes so far asked of it.
class ManualWorkerClock final : public WorkerClock {
public:
  TimePoint now() override {
    std::lock_guard guard(mutex_);
    return now_;
  }

  void wait(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> until) override {
    {
      std::lock_guard guard(mutex_);
      if (until && *until <= now_) return;
      workerMutex_ = lock.mutex();
      waiting_ = true;
      woken_ = false;
      until_ = until;
      changed_.notify_all();
    }
    // advance() takes the worker's lock before it wakes us, so it cannot slip in
    // between the check above and this wait.
    wake_.wait(lock);
    std::lock_guard guard(mutex_);
    waiting_ = false;
    changed_.notify_all();
  }

  void wake() override {
    {
      std::lock_guard guard(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }

  void advance(std::chrono::milliseconds by) {
    std::mutex* worker = nullptr;
    {
      std::lock_guard guard(mutex_);
      now_ += by;
      worker = workerMutex_;
    }
    if (worker) {
      std::lock_guard held(*worker);
    }
    wake_.notify_all();
  }

  // False when the worker is still busy after the bound (a hang, say).
  [[nodiscard]] bool settle(std::chrono::seconds bound = std::chrono::seconds(10)) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, bound, [&] { return waiting_ && !woken_ && (!until_ || *until_ > now_); });
  }

  // The time at which the worker's present wait ends by itself, if it waits for one.
  std::optional<TimePoint> waitingUntil() {
    std::lock_guard guard(mutex_);
    return waiting_ && !woken_ ? until_ : std::nullopt;
  }

  // Waits until the worker waits for the clock to reach `end`: for a wait that another
  // thread's call starts, which settle() cannot tell from the quiet before it.
  [[nodiscard]] bool awaitWaitEnding(TimePoint end, std::chrono::seconds bound = std::chrono::seconds(10)) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, bound, [&] { return waiting_ && !woken_ && until_ == end; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable wake_;
  TimePoint now_{};
  std::mutex* workerMutex_ = nullptr;
  bool waiting_ = false;
  bool woken_ = false;
  std::optional<TimePoint> until_;
};

} // namespace ombrino::test
