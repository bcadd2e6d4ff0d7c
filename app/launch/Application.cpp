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
#include "platform/linux/EarlyTrayIcon.hpp"
#include "platform/linux/MonitorDisplays.hpp"

#include <QApplication>
#include <QDBusConnection>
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

} // namespace

int runApplication(int argc, char** argv) {
  // Taken first, so no child inherits the early icon's connection.
  auto earlyIcon = EarlyTrayIcon::adopt();
  const auto environment = processEnvironment();
  const auto modes = selectDiagnosticModes(environment);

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
  if (claim == dbus::InstanceClaim::claimed)
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
      EarlyTrayIcon::markRunning(x11->connection()); // a second start then docks no early icon

  // The app owns its storage root for its whole life; a diagnostic launch has its own.
  std::optional<StorageRootLock> lock;
  if (modes.empty()) {
    try {
      lock.emplace(services.lockStorageRoot());
    } catch (const StorageRootInUse& error) {
      std::cerr << "ombrino: " << error.what() << "\n";
      return 1;
    } catch (const std::exception& error) {
      Log::fault("ui", std::string("Could not lock the storage folder: ") + error.what()); // the fallback follows
    }
  }

  // Declared before the model, so it outlives the threads that write there.
  int exitCode = 1;
  PrivateRoot privateRoot(exitCode);

  auto parts = makeDesktopParts(services, environment);
  auto settingsWindow = std::make_shared<SettingsWindowPresenter>();
  parts.desktop.windows = settingsWindow;
  std::unique_ptr<AppModel> model;
  try {
    if (!modes.empty()) privateRoot.path = diagnosticRoot();
    model = ModelLaunch::makeLaunchModel(privateRoot.path, parts);
  } catch (const std::exception& e) {
    std::cerr << "ombrino: cannot start: " << e.what() << "\n";
    return 1;
  }
  settingsWindow->setModel(model.get());
  auto& displays = services.displays();
  TrayPresence presence(*model, PanelEnvironment{[&displays] { return displays.screens(); }, {}},
                        modes.empty() ? EarlyTrayIcon::picturePath() : std::nullopt);
  presence.tray().adoptEarlyIcon(std::move(earlyIcon));
  presence.show();

  std::unique_ptr<DBusService> service;
  if (claim == dbus::InstanceClaim::claimed) {
    service = std::make_unique<DBusService>(*model, [&presence] { presence.showPanel(); });
    if (!service->exportOn(QDBusConnection::sessionBus()))
      std::cerr << "ombrino: could not offer the D-Bus service; ombrino subcommands cannot reach this app\n";
  }

  QTimer::singleShot(0, model.get(), [&model, &modes, &parts] {
    if (!modes.empty()) startDiagnostics(modes, *model, parts);
    (void)model->bootstrap();
  });
  exitCode = app->exec();
  return exitCode;
}

} // namespace ombrino
