/*
 * Routes every log line through one process-wide sink, which starts as a stderr printer and can be
 * replaced at any time. Log::write copies the current shared_ptr under the mutex and calls the
 * sink only after releasing it. A concurrent setSink therefore never destroys a sink still in use,
 * and a slow sink never blocks a replacement. forwardTo wraps a plain function pointer in a sink,
 * so a loaded module's lines reach the host program's Log.
 */
#include "core/ports/Log.hpp"

#include "core/base/ApplicationIdentifier.hpp"

#include <cstdio>
#include <mutex>

namespace ombrino {
namespace {

class StderrSink final : public LogSink {
public:
  void write(std::string_view category, LogLevel level, std::string_view message) override {
    // Indexed by the LogLevel value, so this order must follow the enum's: debug 0 through fault
    // 3.
    static const char* names[] = {"debug", "info", "error", "fault"};
    std::fprintf(stderr, "%.*s[%.*s] %s: %.*s\n", int(applicationIdentifier.size()), applicationIdentifier.data(),
                 int(category.size()), category.data(), names[int(level)], int(message.size()), message.data());
  }
};

class ForwardingSink final : public LogSink {
public:
  explicit ForwardingSink(Log::Write target) : write_(target) {}
  void write(std::string_view category, LogLevel level, std::string_view message) override {
    write_(category, level, message);
  }

private:
  Log::Write write_;
};

std::mutex sinkMutex;
std::shared_ptr<LogSink>& currentSink() {
  static std::shared_ptr<LogSink> sink = std::make_shared<StderrSink>();
  return sink;
}

} // namespace

void Log::write(std::string_view category, LogLevel level, std::string_view message) {
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard lock(sinkMutex);
    sink = currentSink();
  }
  sink->write(category, level, message);
}

std::shared_ptr<LogSink> Log::setSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(sinkMutex);
  auto previous = currentSink();
  // A null argument puts a fresh stderr sink in place, so the slot never holds null for write to
  // call through.
  currentSink() = sink ? std::move(sink) : std::make_shared<StderrSink>();
  return previous;
}

void Log::forwardTo(Write write) { setSink(std::make_shared<ForwardingSink>(write)); }

} // namespace ombrino
