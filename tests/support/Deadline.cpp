/*
 * Runs work in a forked child under a time limit, and polls a condition until it holds or time
 * runs out.
 */
#include "tests/support/Deadline.hpp"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ombrino::test {

std::optional<int> exitCodeWithin(std::chrono::milliseconds limit, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // If work throws, the child exits with 125.
    int code = 125;
    try {
      code = work();
    } catch (...) {}
    // _Exit ends the child at once, without exit handlers or flushing stdio buffers copied from
    // the parent.
    std::_Exit(code);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls every 5 ms. At the limit the child is killed and reaped, so no zombie remains.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal also gives nullopt, as do a failed fork and a timeout.
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // A condition already true succeeds even with a zero limit. Otherwise it is rechecked every
    // 100 ms until the limit passes.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

} // namespace ombrino::test
