#pragma once
#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace ombrino {
class MonitorDisplays;
class ScreenGrabber;
} // namespace ombrino

namespace ombrino::cli {

// Runs a command's body with the session's display services and a maker of its screenshot
// service; the caller owns them and whatever they need (an X connection, Qt) for the length
// of the call.
using GrabberOf = std::function<ScreenGrabber&()>;
using WithDisplays = std::function<void(const std::function<void(MonitorDisplays&, const GrabberOf&)>& body)>;

// The "shot" and "displays" subcommands. Qt-free, so that the light entry runs them too.
void addCaptureCommands(CLI::App& app, std::optional<int>& exitCode, WithDisplays withDisplays);

} // namespace ombrino::cli
