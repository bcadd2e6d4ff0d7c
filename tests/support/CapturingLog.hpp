#pragma once
#include "core/ports/Log.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace ombrino::test {

struct LogLine {
  std::string category;
  LogLevel level;
  std::string message;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

// Installs itself as the process's log sink for its lifetime and keeps every line.
class CapturingLog {
public:
  CapturingLog();
  ~CapturingLog();
  std::vector<LogLine> lines() const;
  std::vector<std::string> messages(std::string_view category) const;

private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<LogSink> previous_;
};

} // namespace ombrino::test
