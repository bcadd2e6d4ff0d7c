/*
 * Starts Xvfb in a child process, learns its display number through -displayfd on a pipe, points
 * DISPLAY at it while the object lives and restores the previous value afterwards. runCommand and
 * commandOutput run shell commands that inherit that environment.
 */
#include "tests/support/XvfbServer.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ombrino::test {

XvfbServer::XvfbServer(int width, int height, int depth, const std::string& extraArgs) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(fds[0]);
    // The pipe's write end stays open across exec so Xvfb can write to it by number. exec makes
    // pid_ Xvfb itself, so SIGTERM reaches the server.
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::string command = "exec Xvfb -displayfd " + std::to_string(fds[1]) + " -screen 0 " + screen +
                          " -nolisten tcp -noreset +extension RANDR " + extraArgs + " 2>/dev/null";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // Xvfb writes its number and a newline once ready; the read blocks until then, or until the pipe
  // closes.
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  // An empty number means the pipe closed unwritten. The child is killed and reaped here, since a
  // throwing constructor runs no destructor.
  if (number.empty()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  }
  display_ = ":" + number;
  if (const char* previous = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    previousDisplay_ = previous;
  }
  ::setenv("DISPLAY", display_.c_str(), 1);
  if (!SessionBus::ownBusInUse()) noBus_.emplace(SessionBus::Kind::none);
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (hadDisplay_)
    ::setenv("DISPLAY", previousDisplay_.c_str(), 1);
  else
    ::unsetenv("DISPLAY");
}

int runCommand(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

} // namespace ombrino::test
