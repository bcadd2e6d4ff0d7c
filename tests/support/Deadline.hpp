#pragma once
#include <chrono>
#include <functional>
#include <optional>

namespace ombrino::test {

// Runs `work` in a child process and waits at most `limit` for it: the child's exit code
// (`work`'s result; 125 when it threw), or std::nullopt when it was still running and had
// to be killed. For code whose fault would be to block forever.
std::optional<int> exitCodeWithin(std::chrono::milliseconds limit, const std::function<int()>& work);

// Polls until the condition holds or the time is up.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15));

} // namespace ombrino::test
