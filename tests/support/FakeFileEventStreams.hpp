#pragma once
#include "core/ports/FileEventStream.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ombrino::test {

// File-event streams that report what the test says has happened. Each start is
// recorded; emit() delivers one batch of events to every running stream, as a stream's
// reader thread would, and never once that stream has been destroyed.
class FakeFileEventStreams final : public FileEventStreams {
public:
  struct Start {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> excluded;
  };

  std::unique_ptr<FileEventStream> start(const std::filesystem::path& folder,
                                         const std::vector<std::filesystem::path>& excluded,
                                         std::function<void()> notify) override {
    std::lock_guard guard(state_->mutex);
    if (failAt) throw FileEventStreamError(*failAt, "refused by the test");
    state_->starts.push_back({folder, excluded});
    auto running = std::make_shared<std::function<void()>>(std::move(notify));
    state_->running.push_back(running);
    return std::make_unique<Stream>(state_, running);
  }

  // Returns how many streams were told.
  size_t emit() {
    std::lock_guard guard(state_->mutex);
    for (const auto& notify : state_->running) (*notify)();
    return state_->running.size();
  }

  size_t runningCount() const {
    std::lock_guard guard(state_->mutex);
    return state_->running.size();
  }
  std::vector<Start> starts() const {
    std::lock_guard guard(state_->mutex);
    return state_->starts;
  }

  std::optional<FileEventStreamError::Stage> failAt; // every start fails at this stage

private:
  struct State {
    mutable std::mutex mutex;
    std::vector<Start> starts;
    std::vector<std::shared_ptr<std::function<void()>>> running;
  };
  class Stream final : public FileEventStream {
  public:
    Stream(std::shared_ptr<State> state, std::shared_ptr<std::function<void()>> notify)
        : state_(std::move(state)), notify_(std::move(notify)) {}
    ~Stream() override {
      std::lock_guard guard(state_->mutex);
      std::erase(state_->running, notify_);
    }

  private:
    std::shared_ptr<State> state_;
    std::shared_ptr<std::function<void()>> notify_;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace ombrino::test
