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
#include "platform/linux/XcbDisplayServices.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include <iostream>

namespace ombrino {

int runApplication(int argc, char** argv) {
  // Taken first, so no child inherits the early icon's connection.
  auto earlyIcon = EarlyTrayIcon::adopt();
  const auto environment = processEnvironment();
  const auto modes = selectDiagnosticModes(environment);

  // Pixels and hot keys come from X, so Qt runs on the X server that answered.
  Services services({}, std::vector<std::string>(argv, argv + argc));
  QApplication* app = nullptr;
  try {
    app = &services.widgetsApplication();
  } catch (const std::exception& error) {
    std::cerr << "ombrino: " << error.what() << "; Ombrino needs an X11 session\n";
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

  auto parts = makeDesktopParts(services, environment);
  auto settingsWindow = std::make_shared<SettingsWindowPresenter>();
  parts.desktop.windows = settingsWindow;
  std::unique_ptr<AppModel> model;
  try {
    model = ModelLaunch::makeLaunchModel(modes.empty() ? std::nullopt : std::optional(diagnosticRoot()), parts);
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
  return app->exec();
}

} // namespace ombrino
