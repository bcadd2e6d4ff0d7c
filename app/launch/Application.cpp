#include "app/launch/Application.hpp"

#include "app/launch/Diagnostics.hpp"
#include "app/launch/LaunchModel.hpp"
#include "app/launch/QtFolderChooser.hpp"
#include "app/launch/Services.hpp"
#include "app/model/CoreServices.hpp"
#include "app/picker/QtPickerPlatform.hpp"
#include "app/picker/QtScreens.hpp"
#include "app/picker/RegionPickerController.hpp"
#include "app/settings/SettingsWindow.hpp"
#include "app/tray/TrayPresence.hpp"
#include "core/ports/Log.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "platform/linux/XcbDisplayServices.hpp"
#include "platform/linux/XcbScreenGrabber.hpp"
#include "platform/linux/qt/QtHotkeyService.hpp"
#include "platform/linux/qt/QtWorkspace.hpp"

#include <QApplication>
#include <QTimer>

#include <iostream>

namespace ombrino {

namespace {
// A port the composition root owns, handed to the model without ownership: Services
// outlives every model it builds.
template <class T>
std::shared_ptr<T> borrowed(T& part) {
  return std::shared_ptr<T>(&part, [](T*) {});
}
} // namespace

int runApplication(int argc, char** argv) {
  Services services({}, std::vector<std::string>(argv, argv + argc));
  const auto environment = processEnvironment();
  const auto modes = selectDiagnosticModes(environment);

  // The app owns its storage root for its whole life; a second one stops here.
  std::optional<StorageRootLock> lock;
  try {
    lock.emplace(services.lockStorageRoot());
  } catch (const StorageRootInUse& error) {
    std::cerr << "ombrino: " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    Log::fault("ui", std::string("Could not lock the storage folder: ") + error.what());
  }
  // Pixels and hot keys come from X, so Qt runs on the X server that answered.
  QApplication* app = nullptr;
  try {
    app = &services.widgetsApplication();
  } catch (const std::exception& error) {
    std::cerr << "ombrino: " << error.what() << "; Ombrino needs an X11 session\n";
    return 1;
  }
  app->setQuitOnLastWindowClosed(false);

  auto& displays = services.displays();
  auto screens = std::make_shared<QtScreens>(displays);
  auto pickerPlatform = std::make_shared<QtPickerPlatform>(*screens);
  auto picker = std::make_shared<RegionPickerController>(displays, *pickerPlatform);

  LaunchParts parts;
  auto& desktop = parts.desktop;
  desktop.defaults = borrowed<DefaultsStore>(services.defaults());
  desktop.fileSystem = borrowed<FileSystem>(services.fileSystem());
  desktop.displays = borrowed<DisplayServices>(displays);
  desktop.picker = std::make_shared<ControllerPicker>(picker);
  desktop.workspace = std::make_shared<QtWorkspace>();
  desktop.folderChooser = std::make_shared<QtFolderChooser>();
  desktop.environment = environment;
  // The picker's overlays and screens live as long as the model.
  desktop.keepAlive = {picker, pickerPlatform, screens};
  parts.grabber = std::make_shared<XcbScreenGrabber>(displays);
  parts.hotkeyService = std::shared_ptr<HotkeyService>(QtHotkeyService::create());
  parts.fileEvents = std::make_shared<InotifyFileEventStreams>();
  auto settingsWindow = std::make_shared<SettingsWindowPresenter>();
  desktop.windows = settingsWindow;

  std::unique_ptr<AppModel> model;
  try {
    model = ModelLaunch::makeLaunchModel(std::nullopt, parts);
  } catch (const std::exception& e) {
    std::cerr << "ombrino: cannot start: " << e.what() << "\n";
    return 1;
  }
  settingsWindow->setModel(model.get());
  TrayPresence presence(*model, PanelEnvironment{[&displays] { return displays.screens(); }, {}});
  presence.show();

  QTimer::singleShot(0, model.get(), [&model, &modes] {
    for (auto mode : modes) startDiagnosticMode(mode, *model);
    (void)model->bootstrap();
  });
  return app->exec();
}

} // namespace ombrino
