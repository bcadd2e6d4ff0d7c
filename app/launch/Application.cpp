#include "app/launch/Application.hpp"

#include "app/launch/Diagnostics.hpp"
#include "app/launch/LaunchModel.hpp"
#include "app/launch/QtFolderChooser.hpp"
#include "app/model/CoreServices.hpp"
#include "app/picker/QtPickerPlatform.hpp"
#include "app/picker/QtScreens.hpp"
#include "app/picker/RegionPickerController.hpp"
#include "app/tray/MenuBarApp.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "platform/linux/XcbConnection.hpp"
#include "platform/linux/XcbDisplayServices.hpp"
#include "platform/linux/XcbScreenGrabber.hpp"
#include "platform/linux/qt/QtHotkeyService.hpp"
#include "platform/linux/qt/QtScreenScale.hpp"
#include "platform/linux/qt/QtWorkspace.hpp"

#include <QApplication>
#include <QTimer>

#include <iostream>

namespace ombrino {

int runApplication(int argc, char** argv) {
  const auto environment = processEnvironment();
  const auto modes = selectDiagnosticModes(environment);

  // Pixels and hot keys come from X, so Qt must talk to the same server; Qt aborts the
  // process when it cannot connect, so ask X first.
  auto connection = XcbConnection::tryOpen();
  if (!connection) {
    std::cerr << "ombrino: cannot open the X display (is DISPLAY set?); Ombrino needs an X11 session\n";
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  app.setApplicationName("Ombrino");
  app.setQuitOnLastWindowClosed(false);

  auto fileSystem = std::make_shared<LinuxFileSystem>(environment);
  auto displays = std::make_shared<XcbDisplayServices>(connection, std::make_shared<QtScreenScale>());
  auto screens = std::make_shared<QtScreens>(*displays);
  auto pickerPlatform = std::make_shared<QtPickerPlatform>(*screens);
  auto picker = std::make_shared<RegionPickerController>(*displays, *pickerPlatform);

  LaunchParts parts;
  parts.defaults = std::make_shared<JsonDefaultsStore>(JsonDefaultsStore::standardFile(fileSystem->configFolder()));
  parts.fileSystem = fileSystem;
  parts.displays = displays;
  parts.grabber = std::make_shared<XcbScreenGrabber>(*displays);
  parts.hotkeyService = std::shared_ptr<HotkeyService>(QtHotkeyService::create());
  parts.fileEvents = std::make_shared<InotifyFileEventStreams>();
  parts.picker = std::make_shared<ControllerPicker>(picker);
  parts.workspace = std::make_shared<QtWorkspace>();
  parts.folderChooser = std::make_shared<QtFolderChooser>();
  parts.environment = environment;
  // The picker's overlays and screens, and the X connection, live as long as the model.
  parts.keepAlive = {picker, pickerPlatform, screens, connection};

  std::unique_ptr<AppModel> model;
  try {
    model = ModelLaunch::makeLaunchModel(std::nullopt, parts);
  } catch (const std::exception& e) {
    std::cerr << "ombrino: cannot start: " << e.what() << "\n";
    return 1;
  }
  MenuBarApp presence(*model);

  QTimer::singleShot(0, model.get(), [&model, &modes] {
    for (auto mode : modes) startDiagnosticMode(mode, *model);
    (void)model->bootstrap();
  });
  return app.exec();
}

} // namespace ombrino
