#include "app/launch/Application.hpp"

#include "app/dbus/DBusClient.hpp"
#include "app/dbus/DBusService.hpp"
#include "app/dbus/SingleInstance.hpp"
#include "app/launch/DesktopParts.hpp"
#include "app/launch/Diagnostics.hpp"
#include "app/launch/LaunchModel.hpp"
#include "app/launch/Services.hpp"
#include "app/settings/SettingsWindow.hpp"
#include "app/tray/TrayPresence.hpp"
#include "core/ports/Log.hpp"
#include "platform/linux/MonitorDisplays.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <optional>

namespace ombrino {

namespace {

// A self-check's private root: removed when the check passed, kept to look at when it failed.
class PrivateRoot {
public:
  explicit PrivateRoot(const int& exitCode) : exitCode_(exitCode) {}
  ~PrivateRoot() {
    if (!path) return;
    std::error_code ignored;
    if (exitCode_ == 0)
      std::filesystem::remove_all(*path, ignored);
    else
      std::cerr << "ombrino: the self-check's files are kept in " << path->string() << "\n";
  }
  PrivateRoot(const PrivateRoot&) = delete;
  PrivateRoot& operator=(const PrivateRoot&) = delete;

  std::optional<std::filesystem::path> path;

private:
  const int& exitCode_;
};

// The icon shows once the start-up sequence has run, so the hot key works as soon as the
// icon is there and the panel opens on the loaded session; D-Bus commands, which waited
// until now, are let through at the same moment.
QCoro::Task<> startUp(AppControllers& app, TrayPresence& presence, QPointer<DBusService> bus) {
  QPointer<AppModel> model(&app.model());
  co_await app.bootstrap();
  if (!model) co_return;
  presence.show();
  if (bus) bus->ready(app.model(), app, [&presence] { presence.showPanel(); });
}

} // namespace

int runApplication(int argc, char** argv, const LaunchOptions& options) {
  const auto& modes = options.modes;

  // Qt runs on the display the pixels and hot keys come from (X, or the Wayland compositor).
  Services services({}, std::vector<std::string>(argv, argv + argc));
  QApplication* app = nullptr;
  try {
    app = &services.widgetsApplication();
  } catch (const std::exception& error) {
    std::cerr << "ombrino: " << error.what() << "; Ombrino needs an X11 or Wayland session\n";
    return 1;
  }
  app->setQuitOnLastWindowClosed(false);

  // One application per session: the bus name is claimed before anything else is built,
  // and a second start shows the first one's panel instead. Self-checks stay off the bus.
  const auto claim = modes.empty() ? dbus::claimInstance() : dbus::InstanceClaim::noBus;
  if (claim == dbus::InstanceClaim::alreadyRunning) {
    const auto reply = dbus::callApp("Show", std::chrono::seconds(10));
    if (!reply.ok)
      std::cerr << "ombrino: Ombrino is already running and did not answer: " << reply.text.toStdString() << "\n";
    return reply.ok ? 0 : 1;
  }

  // Offered at once, so a caller that found the name is answered: commands wait until the
  // model has started, and Status says that it is starting, never a placeholder.
  std::unique_ptr<DBusService> service;
  if (claim == dbus::InstanceClaim::claimed) {
    service = std::make_unique<DBusService>();
    if (!service->exportOn(QDBusConnection::sessionBus()))
      std::cerr << "ombrino: could not offer the D-Bus service; ombrino subcommands cannot reach this app\n";
  }

  // The app owns its storage root for its whole life; a diagnostic launch has its own. A
  // command that holds it for a moment (a shortcut's `ombrino capture`) is waited for.
  std::optional<StorageRootLock> lock;
  if (modes.empty()) {
    try {
      lock.emplace(services.lockStorageRoot(StorageRootLock::Hold::lasting, [] { QCoreApplication::processEvents(); }));
    } catch (const StorageRootInUse& error) {
      std::cerr << "ombrino: " << error.what() << "\n";
      return 1;
    } catch (const StorageRootNotOurs& error) {
      std::cerr << "ombrino: " << error.what() << "\n";
      return 1;
    } catch (const std::exception& error) {
      Log::fault("ui", std::string("Could not lock the storage folder: ") + error.what()); // the fallback follows
    }
  }

  // Declared before the model, so it outlives the threads that write there.
  int exitCode = 1;
  PrivateRoot privateRoot(exitCode);

  auto parts = makeDesktopParts(services, processEnvironment());
  // Diagnostic launches register no hot key and schedule no update check.
  parts.options = {.armHotkey = !options.diagnostic, .scheduleUpdates = !options.diagnostic};
  auto settingsWindow = std::make_shared<SettingsWindowPresenter>();
  parts.desktop.windows = settingsWindow;
  std::unique_ptr<AppControllers> ombrino;
  try {
    if (!modes.empty()) privateRoot.path = diagnosticRoot();
    ombrino = ModelLaunch::makeLaunchModel(privateRoot.path, parts);
  } catch (const std::exception& e) {
    std::cerr << "ombrino: cannot start: " << e.what() << "\n";
    return 1;
  }
  settingsWindow->setModel(&ombrino->model(), ombrino.get());
  auto& displays = services.displays();
  TrayPresence presence(ombrino->model(), *ombrino, PanelEnvironment{[&displays] { return displays.screens(); }, {}});

  QTimer::singleShot(0, &ombrino->model(), [&ombrino, &modes, &parts, &presence, &service] {
    if (!modes.empty()) startDiagnostics(modes, ombrino->model(), parts);
    (void)startUp(*ombrino, presence, service.get());
  });
  exitCode = app->exec();
  return exitCode;
}

} // namespace ombrino
