/*
 * Records log output for tests. The constructor installs a recording sink and keeps the sink it
 * replaced, and the destructor puts that sink back. Readers copy the lines under the same mutex
 * that writes take.
 */
#include "tests/support/CapturingLog.hpp"

namespace ombrino::test {

struct CapturingLog::Sink final : LogSink {
  mutable std::mutex mutex;
  std::vector<LogLine> lines;
  void write(std::string_view category, LogLevel level, std::string_view message) override {
    std::lock_guard guard(mutex);
    lines.push_back({std::string(category), level, std::string(message)});
  }
};

CapturingLog::CapturingLog() : sink_(std::make_shared<Sink>()), previous_(Log::setSink(sink_)) {}
CapturingLog::~CapturingLog() { Log::setSink(previous_); }

std::vector<LogLine> CapturingLog::lines() const {
  std::lock_guard guard(sink_->mutex);
  return sink_->lines;
}

// Filters a copied snapshot, so the mutex is not held while looping.
std::vector<std::string> CapturingLog::messages(std::string_view category) const {
  std::vector<std::string> out;
  for (const auto& line : lines())
    if (line.category == category) out.push_back(line.message);
  return out;
}

} // namespace ombrino::test
