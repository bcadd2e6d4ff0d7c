#include "app/launch/DesktopParts.hpp"

#include "app/launch/QtFolderChooser.hpp"
#include "app/model/CoreServices.hpp"
#include "app/picker/QtPickerPlatform.hpp"
#include "app/picker/QtScreens.hpp"
#include "app/picker/RegionPickerController.hpp"
#include "app/share/DeviceChooserPopup.hpp"
#include "app/share/KdeConnectShareService.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "platform/linux/XcbConnection.hpp"
#include "platform/linux/XcbDisplayServices.hpp"
#include "platform/linux/XcbScreenGrabber.hpp"
#include "platform/linux/qt/QtHotkeyService.hpp"
#include "platform/linux/qt/QtScreenScale.hpp"
#include "platform/linux/qt/QtWorkspace.hpp"

namespace ombrino {

LaunchParts makeDesktopParts(std::shared_ptr<XcbConnection> connection, const Environment& environment,
                             DesktopOptions options) {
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
  if (options.hotkeys) parts.hotkeyService = std::shared_ptr<HotkeyService>(QtHotkeyService::create());
  parts.fileEvents = std::make_shared<InotifyFileEventStreams>();
  parts.picker = std::make_shared<ControllerPicker>(picker);
  parts.workspace = std::make_shared<QtWorkspace>();
  parts.sharing = std::make_shared<KdeConnectShareService>();
  parts.deviceChooser = std::make_shared<PopupDeviceChooser>();
  parts.folderChooser = std::make_shared<QtFolderChooser>();
  parts.environment = environment;
  if (!options.updates) parts.makeUpdateChecker = [](DefaultsStore&) { return std::shared_ptr<UpdateChecker>(); };
  // The picker's overlays and screens, and the X connection, live as long as the model.
  parts.keepAlive = {picker, pickerPlatform, screens, connection};
  return parts;
}

} // namespace ombrino
