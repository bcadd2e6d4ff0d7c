#pragma once
#include "tests/support/SessionBus.hpp"

#include <optional>
#include <string>

namespace ombrino::test {

// A private Xvfb server for one test fixture; sets DISPLAY while it lives. Unless the test
// already runs on a bus of its own (SessionBus), it also names no session bus meanwhile:
// Qt on X would otherwise reach the user's bus, or autolaunch one for the display.
class XvfbServer {
public:
  explicit XvfbServer(int width = 1280, int height = 800, int depth = 24, const std::string& extraArgs = "");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; } // ":N"

private:
  int pid_ = -1;
  std::string display_;
  std::string previousDisplay_;
  bool hadDisplay_ = false;
  std::optional<SessionBus> noBus_;
};

// Runs a shell command with this process's DISPLAY; returns its exit status.
int runCommand(const std::string& command);
// Runs a shell command and returns what it printed on stdout.
std::string commandOutput(const std::string& command);

} // namespace ombrino::test
