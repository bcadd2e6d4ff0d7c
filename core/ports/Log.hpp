#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace ombrino {

enum class LogLevel { debug, info, error, fault };

// Where log lines go. The process has one sink; stderr unless replaced.
class LogSink {
public:
  virtual ~LogSink() = default;
  virtual void write(std::string_view category, LogLevel level, std::string_view message) = 0;
};

namespace Log {
void write(std::string_view category, LogLevel level, std::string_view message);
inline void error(std::string_view category, std::string_view message) { write(category, LogLevel::error, message); }
inline void info(std::string_view category, std::string_view message) { write(category, LogLevel::info, message); }
inline void fault(std::string_view category, std::string_view message) { write(category, LogLevel::fault, message); }
// Installs a sink and returns the previous one; nullptr restores stderr.
std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);
// Sends this copy's lines to another copy's write: a module opened by the program has a
// Log of its own, and calls this with the program's Log::write.
using Write = void (*)(std::string_view category, LogLevel level, std::string_view message);
void forwardTo(Write write);
} // namespace Log

} // namespace ombrino
