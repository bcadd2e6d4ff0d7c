#include "app/launch/HeadlessCommands.hpp"

#include "app/dbus/CommandOutcome.hpp"
#include "app/launch/DesktopParts.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "platform/linux/XcbConnection.hpp"

#include <QApplication>
#include <QTimer>

#include <iostream>
#include <stdexcept>

namespace ombrino {
namespace {

QCoro::Task<CommandOutcome> runOn(AppModel& model, HeadlessCommand command) {
  co_await model.bootstrap();
  switch (command) {
  case HeadlessCommand::capture: co_return co_await runCapture(model);
  case HeadlessCommand::pickRegion: co_return co_await runPickRegion(model);
  case HeadlessCommand::send: co_return co_await runSend(model);
  }
  co_return CommandOutcome{};
}

} // namespace

int runHeadless(HeadlessCommand command, const std::optional<std::filesystem::path>& root) {
  // The capture, the picker and the device chooser need the X server Qt talks to; Qt
  // aborts the process when it cannot connect, so ask X first.
  auto connection = XcbConnection::tryOpen();
  if (!connection) throw std::runtime_error("Ombrino is not running and there is no X display to work on (is DISPLAY set?)");
  qputenv("QT_QPA_PLATFORM", "xcb");
  static int argc = 1;
  static char name[] = "ombrino";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setApplicationName("Ombrino");
  app.setQuitOnLastWindowClosed(false);

  const auto environment = processEnvironment();
  auto parts = makeDesktopParts(connection, environment, {.hotkeys = false, .updates = false});
  // No fallback root here: captures written to a temporary folder would be lost.
  const auto paths = TransportSettings::resolvedAppSupportPaths(
      root ? std::optional(std::filesystem::absolute(*root)) : std::nullopt, *parts.defaults, *parts.fileSystem);
  auto model = ModelLaunch::makeModel(paths, parts);

  CommandOutcome outcome;
  QTimer::singleShot(0, &app, [&] {
    (void)[](AppModel& m, HeadlessCommand c, CommandOutcome& out) -> QCoro::Task<> {
      out = co_await runOn(m, c);
      QCoreApplication::exit(0);
    }(*model, command, outcome);
  });
  app.exec();

  if (outcome.kind == CommandOutcome::Kind::done) {
    std::cout << outcome.text.toStdString() << "\n";
    return 0;
  }
  std::cerr << "ombrino: " << outcome.text.toStdString() << "\n";
  return 1;
}

} // namespace ombrino
