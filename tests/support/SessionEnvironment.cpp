/*
 * Runs the scripts that start a test desktop and moves this process's environment onto that
 * desktop. startSessionScript forks the script into its own process group. awaitListing polls for
 * the `env` listing the script writes. SessionEnvironment::take copies the chosen variables from
 * that listing into the environment, and its destructor restores the values it saved. endWithin
 * reaps the script or kills its group.
 */
#include "tests/support/SessionEnvironment.hpp"
#include "tests/support/TempDir.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrino::test {

SessionScript startSessionScript(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                                 bool holdInput) {
  int fds[2] = {-1, -1};
  if (holdInput && ::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  // The argv pointers point into `arguments`, which must outlive the execv; building the array
  // before the fork leaves the child only exec to do.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // In the child, setpgid makes the script's pid its group id; endWithin relies on this when it
  // kills -pid.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Both pipe ends are closed in the child, so the parent's fds[1] is the only write end left,
    // and closing it gives the script EOF.
    if (holdInput) {
      ::dup2(fds[0], 0);
      ::close(fds[0]);
      ::close(fds[1]);
    }
    // The log is truncated with mode 0600; if it cannot be opened, the script keeps this process's
    // output.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (holdInput) ::close(fds[0]);
  // Without holdInput, input stays -1 because fds was never filled.
  return {pid, fds[1]};
}

void SessionEnvironment::take(const std::filesystem::path& listing, const std::vector<std::string>& names) {
  auto touched = names;
  // WAYLAND_DISPLAY and DISPLAY are always saved, because take changes them whatever `names`
  // holds.
  touched.insert(touched.end(), {"WAYLAND_DISPLAY", "DISPLAY"});
  for (const auto& name : touched) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::ifstream in(listing);
  std::string line, runtime, display;
  while (std::getline(in, line)) {
    // Only the first '=' splits a line, so values may contain '='; lines without one are skipped.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    // These two are read even when not in `names`, only to build the path below:
    // XDG_RUNTIME_DIR=/r and WAYLAND_DISPLAY=w give WAYLAND_DISPLAY=/r/w.
    if (name == "XDG_RUNTIME_DIR") runtime = value;
    if (name == "WAYLAND_DISPLAY") display = value;
    if (std::find(names.begin(), names.end(), name) != names.end()) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ::setenv("WAYLAND_DISPLAY", (std::filesystem::path(runtime) / display).c_str(), 1);
  ::unsetenv("DISPLAY");
}

SessionEnvironment::~SessionEnvironment() {
  // Entries are written back in the order they were saved.
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

// Polls every 50 ms. On failure `pid` becomes -1, so the caller does not wait on a process that is
// already reaped or killed; a limit of zero kills the group at once. Existing logs are joined in
// the given order.
void awaitListing(int& pid, const std::filesystem::path& listing, std::chrono::seconds limit, const std::string& what,
                  const std::vector<std::filesystem::path>& logs) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(listing)) {
    const bool ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
    if (ended || std::chrono::steady_clock::now() > end) {
      if (!ended) endWithin(pid, std::chrono::seconds(0));
      pid = -1;
      std::string why;
      for (const auto& log : logs)
        if (std::filesystem::exists(log)) why += readFile(log);
      throw std::runtime_error("the " + what + " session did not start:\n" + why);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Reaps the script if it has exited; otherwise, at the deadline, kills the whole process group
// with SIGKILL and then blocks in waitpid to reap it. With a limit of zero, one check comes before
// the kill.
void endWithin(int pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (::waitpid(pid, nullptr, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

} // namespace ombrino::test
