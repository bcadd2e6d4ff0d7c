#pragma once
#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace ombrino {
class XcbDisplayServices;
}

namespace ombrino::cli {

// Runs a command's body with the display services; the caller owns them and whatever they
// need (an X connection, Qt) for the length of the call.
using WithDisplays = std::function<void(const std::function<void(XcbDisplayServices&)>& body)>;

// The "shot" and "displays" subcommands. Qt-free, so that the light entry runs them too.
void addCaptureCommands(CLI::App& app, std::optional<int>& exitCode, WithDisplays withDisplays);

} // namespace ombrino::cli
