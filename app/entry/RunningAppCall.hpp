#pragma once
#include <optional>
#include <string>

namespace ombrino {

// The commands that talk to the running application (capture, send, pick-region, show,
// status), as one call on the session bus without loading Qt. Gives std::nullopt, having
// printed nothing, when the command line is one it leaves to the full program or no
// application answers; else the exit code, with the same output as the full program.
std::optional<int> askRunningApp(int argc, char** argv);

// How those commands print the application's answer: its text on stdout, or the error's
// message on stderr and exit code 1.
int printAppReply(bool ok, const std::string& text);
// status's answer (a JSON object) as it came with --json, else as two lines of text.
int printAppStatus(bool ok, const std::string& text, bool json);

} // namespace ombrino
