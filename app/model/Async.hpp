#pragma once
#include <QCoreApplication>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace ombrino {

namespace detail {
template <class R>
struct Outcome {
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
  std::exception_ptr error;
};

template <class F, class R = std::invoke_result_t<F&>>
QCoro::Task<R> runOn(QThreadPool* pool, F function) {
  QFuture<Outcome<R>> future = QtConcurrent::run(pool, [function = std::move(function)]() mutable {
    Outcome<R> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        function();
        outcome.value = true;
      } else {
        outcome.value.emplace(function());
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  // Resumes on the awaiting (main) thread; touches nothing but locals from here on.
  Outcome<R> outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}
} // namespace detail

// Runs functions one at a time, in the order they were handed over, on a thread of its
// own; the caller awaits each result (or exception) on its own thread. Destruction waits
// for what was handed over.
class SerialExecutor {
public:
  SerialExecutor() {
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
  }
  ~SerialExecutor() { pool_.waitForDone(); }
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  template <class F>
  auto run(F function) {
    return detail::runOn(&pool_, std::move(function));
  }

private:
  QThreadPool pool_;
};

// Blocking work (a screenshot, a PDF, a folder listing) on the shared worker threads,
// awaited. Make the task in a statement of its own and then co_await it: GCC 12 destroys
// a lambda temporary of a co_await expression twice.
template <class F>
auto runInBackground(F function) {
  return detail::runOn(QThreadPool::globalInstance(), std::move(function));
}

// A value that arrives once, through a callback, and is awaited. Main thread only.
// Later resolutions are ignored; waiters resume from the event loop, never inside the
// callback that resolved it.
template <class T>
class OneShot {
  struct State {
    std::optional<T> value;
    std::vector<std::coroutine_handle<>> waiters;
  };

public:
  void resolve(T value) const {
    if (state_->value) return;
    state_->value.emplace(std::move(value));
    for (auto waiter : std::exchange(state_->waiters, {}))
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
    T await_resume() { return *state->value; }
  };
  Awaiter wait() const { return Awaiter{state_}; }

private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The end of work that reports on another thread through a callback, awaited on the main
// thread: the callback may run on any thread, once, with the work's failure or none.
class Completion {
public:
  std::function<void(std::exception_ptr)> callback() const {
    return [shot = shot_](std::exception_ptr failure) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [shot, failure] { shot.resolve(failure); }, Qt::QueuedConnection);
    };
  }
  QCoro::Task<> wait() const {
    const auto failure = co_await shot_.wait();
    if (failure) std::rethrow_exception(failure);
  }

private:
  OneShot<std::exception_ptr> shot_;
};

} // namespace ombrino
