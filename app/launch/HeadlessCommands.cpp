#include "app/launch/HeadlessCommands.hpp"

#include "app/launch/DesktopParts.hpp"
#include "app/launch/Services.hpp"

#include <QApplication>
#include <QTimer>

#include <iostream>

namespace ombrino {
namespace {

QCoro::Task<CommandResult> runOn(AppControllers& app, HeadlessCommand command) {
  co_await app.bootstrap();
  switch (command) {
  case HeadlessCommand::capture: co_return co_await app.captureNow();
  case HeadlessCommand::pickRegion: co_return co_await app.rePickRegion();
  case HeadlessCommand::send: co_return co_await app.send();
  }
  co_return CommandResult{};
}

} // namespace

int runHeadless(HeadlessCommand command, const std::optional<std::filesystem::path>& root) {
  Services services(root);
  // Nothing in the root is touched before it is ours.
  const auto lock = services.lockStorageRoot(StorageRootLock::Hold::brief);
  // The capture, the picker and the device chooser need Qt on the X server.
  auto& app = services.widgetsApplication();
  app.setApplicationName("Ombrino");
  app.setQuitOnLastWindowClosed(false);

  auto parts = makeDesktopParts(services, processEnvironment(), {.hotkeys = false, .updates = false});
  parts.options = {.armHotkey = false, .scheduleUpdates = false};
  // No fallback root here: captures written to a temporary folder would be lost.
  auto ombrino = ModelLaunch::makeModel(services.paths(), parts);

  CommandResult result;
  QTimer::singleShot(0, &app, [&] {
    (void)[](AppControllers & a, HeadlessCommand c, CommandResult & out)->QCoro::Task<> {
      out = co_await runOn(a, c);
      QCoreApplication::exit(0);
    }
    (*ombrino, command, result);
  });
  app.exec();

  if (result.isDone()) {
    std::cout << result.status.toStdString() << "\n";
    return 0;
  }
  std::cerr << "ombrino: " << result.status.toStdString() << "\n";
  return 1;
}

} // namespace ombrino
