#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrino::test {

// Points this process, and the commands it runs, at a test desktop: takes the named
// variables from the `env` listing a session script wrote, makes WAYLAND_DISPLAY absolute
// (a client with a runtime folder of its own still finds the compositor) and unsets
// DISPLAY. What was there comes back when it goes.
class SessionEnvironment {
public:
  SessionEnvironment() = default;
  ~SessionEnvironment();
  SessionEnvironment(const SessionEnvironment&) = delete;
  SessionEnvironment& operator=(const SessionEnvironment&) = delete;

  void take(const std::filesystem::path& listing, const std::vector<std::string>& names);

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A session script started by startSessionScript: its process, and the write end of its
// standard input (-1 when it has none), whose closing ends a session that waits on it.
struct SessionScript {
  int pid = -1;
  int input = -1;
};
// Starts `arguments` (the script first) in a process group of its own, with its output in
// `log`; it gets SIGTERM should this thread end first, so a test killed by its timeout
// leaves no desktop behind. With holdInput its standard input is a pipe kept open here.
SessionScript startSessionScript(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                                 bool holdInput);

// Waits until a session script has written its `env` listing. When the script ends first,
// or the time runs out (it is then killed with its process group), throws with its logs:
// `what` names the desktop.
void awaitListing(int& pid, const std::filesystem::path& listing, std::chrono::seconds limit, const std::string& what,
                  const std::vector<std::filesystem::path>& logs);

// Waits up to `limit` for a session script to end, then kills its process group.
void endWithin(int pid, std::chrono::seconds limit);

} // namespace ombrino::test
