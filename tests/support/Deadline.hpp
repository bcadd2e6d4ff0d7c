#pragma once
#include <chrono>
#include <functional>
#include <optional>

namespace ombrino::test {

// Runs `work` in a child process and waits at most `limit` for it: the child's exit code
// (`work`'s result; 125 when it threw), or std::nullopt when it was still running and had
// to be killed. For code whose fault would be to block forever.
std::optional<int> exitCodeWithin(std::chrono::milliseconds limit, const std::function<int()>& work);

} // namespace ombrino::test
