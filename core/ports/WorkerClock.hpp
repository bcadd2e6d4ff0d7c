#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace ombrino {

// The monotonic clock a worker thread keeps its deadlines on, and its way of waiting for
// them; one worker per clock. wait() is a condition-variable wait on the worker's own
// lock: it returns after wake(), once the clock has reached `until` (never when absent),
// or spuriously, so the worker checks its state again after every return.
class WorkerClock {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~WorkerClock() = default;
  virtual TimePoint now() = 0;
  virtual void wait(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> until) = 0;
  // Ends the wait under way. Callers change the worker's state under its lock first.
  virtual void wake() = 0;
};

// The real one: the steady clock and a condition variable.
class SteadyWorkerClock final : public WorkerClock {
public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void wait(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> until) override {
    if (until)
      wake_.wait_until(lock, *until);
    else
      wake_.wait(lock);
  }
  void wake() override { wake_.notify_all(); }

private:
  std::condition_variable wake_;
};

} // namespace ombrino
