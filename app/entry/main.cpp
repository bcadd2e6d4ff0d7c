// The `ombrino` process entry. It runs `shot` and `displays` itself, without loading Qt, on X11
// when the displays have one pixel per point and on Wayland when the compositor hands
// screenshots to applications. The commands for the running application it sends itself
// while one answers on the session bus. Everything else is the full program beside it.
#include "app/entry/CaptureCommands.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/entry/RunningAppCall.hpp"
#include "app/entry/UnitScaleDisplays.hpp"
#include "platform/linux/DisplaySession.hpp"
#include "platform/linux/wayland/ScreencopyScreenGrabber.hpp"
#include "platform/linux/wayland/WaylandDisplayServices.hpp"
#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDisplayServices.hpp"
#include "platform/linux/x11/XcbScreenGrabber.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

// Replaces this process with the full program, same arguments; returns only on failure.
std::string startFullProgram(char** argv) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "cannot find this program: " + ec.message();
  auto full = self.parent_path() / OMBRINO_FULL_PROGRAM;
  ::execv(full.c_str(), argv);
  return "cannot start " + full.string() + ": " + std::strerror(errno);
}

} // namespace

int main(int argc, char** argv) {
  using namespace ombrino;
  std::string_view command = argc > 1 ? argv[1] : "";
  if (auto exitCode = askRunningApp(argc, argv)) return *exitCode;
  const bool captureCommand = command == "shot" || command == "displays";
  if (captureCommand && isWaylandSession()) {
    // Without screencopy the screenshots come through the desktop portal, spoken by the full program.
    if (ScreencopyScreenGrabber::offered()) {
      auto captureCommands = [](CLI::App& app, std::optional<int>& exitCode) {
        using Body = std::function<void(MonitorDisplays&, const cli::GrabberOf&)>;
        cli::addCaptureCommands(app, exitCode, [](const Body& body) {
          WaylandDisplayServices displays;
          std::optional<ScreencopyScreenGrabber> grabber;
          body(displays, [&]() -> ScreenGrabber& { return grabber ? *grabber : grabber.emplace(displays); });
        });
      };
      if (auto exitCode = cli::run(argc, argv, captureCommands)) return *exitCode;
    }
  } else if (captureCommand) {
    auto captureCommands = [argv](CLI::App& app, std::optional<int>& exitCode) {
      using Body = std::function<void(MonitorDisplays&, const cli::GrabberOf&)>;
      cli::addCaptureCommands(app, exitCode, [argv](const Body& body) {
        // Null means Qt must tell the scales; the X connection is closed again by then.
        auto displays = unitScaleDisplays(connectToX());
        if (!displays) throw std::runtime_error(startFullProgram(argv));
        std::optional<XcbScreenGrabber> grabber;
        body(*displays, [&]() -> ScreenGrabber& { return grabber ? *grabber : grabber.emplace(*displays); });
      });
    };
    if (auto exitCode = cli::run(argc, argv, captureCommands)) return *exitCode;
  }
  auto failure = startFullProgram(argv);
  std::cerr << "ombrino: " << failure << "\n";
  return 1;
}
