/*
 * Gathers every subcommand family onto one CLI::App and passes that registrar to the run overload
 * from CommandLine.hpp.
 */
#include "app/cli/Commands.hpp"

#include "app/entry/CaptureCommands.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/launch/Services.hpp"
#include "core/ports/ScreenGrabber.hpp"

namespace ombrino::cli {

void registerCommands(CLI::App& app, std::optional<int>& exitCode) {
  addSettingsCommand(app, exitCode);
  addSpoolCommand(app, exitCode);
  // Each capture command run gets a fresh Services. The body receives its displays and a lambda
  // that fetches the grabber, so the grabber is asked for only when the body calls it.
  addCaptureCommands(app, exitCode, [](const std::function<void(MonitorDisplays&, const GrabberOf&)>& body) {
    Services services;
    body(services.displays(), [&services]() -> ScreenGrabber& { return *services.grabber(); });
  });
  addComposeCommand(app, exitCode);
  addUpdateCommand(app, exitCode);
  addReturnsCommand(app, exitCode);
  addPickCommand(app, exitCode);
  addAppCommands(app, exitCode);
}

std::optional<int> run(int argc, char** argv) { return run(argc, argv, registerCommands); }

} // namespace ombrino::cli
