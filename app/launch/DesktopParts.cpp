/*
 * Builds the parts a model is made from out of the composition root's Services. Ports that
 * Services owns are handed on in shared pointers that never delete, and the rest are made fresh
 * here. The picker is a chain of screens, then picker platform, then region picker controller,
 * each holding the one before by reference, so all three go into keepAlive. The options decide
 * whether a hot key service exists and whether updates get a null service in place of the default
 * one.
 */
#include "app/launch/DesktopParts.hpp"

#include "app/launch/QtFolderChooser.hpp"
#include "app/launch/Services.hpp"
#include "app/model/CoreServices.hpp"
#include "app/picker/ControllerPicker.hpp"
#include "app/picker/QtPickerPlatform.hpp"
#include "app/picker/QtScreens.hpp"
#include "app/picker/RegionPickerController.hpp"
#include "app/share/DeviceChooserPopup.hpp"
#include "app/share/KdeConnectShareService.hpp"
#include "app/tray/PopupsOffScreen.hpp"
#include "app/updateproxy/BundleVersions.hpp"
#include "platform/linux/DesktopWords.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "platform/linux/MonitorDisplays.hpp"
#include "platform/linux/qt/KeyNotation.hpp"
#include "platform/linux/qt/QtWorkspace.hpp"

namespace ombrino {

namespace {
// A part the composition root owns, handed over without ownership: Services outlives
// every model it builds.
template <class T>
std::shared_ptr<T> borrowed(T& part) {
  // The empty deleter means no count of shared owners ever frees the part, so Services must
  // outlive every copy handed out.
  return std::shared_ptr<T>(&part, [](T*) {});
}
} // namespace

LaunchParts makeDesktopParts(Services& services, const Environment& environment, DesktopOptions options) {
  auto& displays = services.displays();
  // Built in this order because each later piece is given a reference to the one before, which
  // must still exist when it is used.
  auto screens = std::make_shared<QtScreens>(displays);
  auto pickerPlatform = std::make_shared<QtPickerPlatform>(*screens);
  auto picker = std::make_shared<RegionPickerController>(displays, *pickerPlatform);

  LaunchParts parts;
  auto& desktop = parts.desktop;
  desktop.defaults = borrowed<DefaultsStore>(services.defaults());
  // The settings wrap the same borrowed defaults store, so both see the same values.
  desktop.settings = std::make_shared<SerialSettings>(desktop.defaults);
  desktop.fileSystem = borrowed<FileSystem>(services.fileSystem());
  desktop.displays = borrowed<DisplayServices>(displays);
  desktop.picker = std::make_shared<ControllerPicker>(picker, pickerPlatform, displays, services.grabber());
  desktop.workspace = std::make_shared<QtWorkspace>();
  desktop.sharing = std::make_shared<KdeConnectShareService>();
  desktop.deviceChooser = std::make_shared<PopupDeviceChooser>();
  desktop.folderChooser = std::make_shared<QtFolderChooser>();
  desktop.screenClearing = std::make_shared<PopupsOffScreen>();
  desktop.keyText = KeyNotation::text;
  // An empty environment function reads as no desktop, and noGlobalHotkey then gets the empty
  // text.
  const auto currentDesktop = environment ? environment("XDG_CURRENT_DESKTOP") : std::nullopt;
  desktop.noHotkeyStatus = QString::fromStdString(DesktopWords::noGlobalHotkey(currentDesktop.value_or("")));
  desktop.version = BundleVersions::current();
  // The picker's overlays and screens live as long as the model.
  desktop.keepAlive = {picker, pickerPlatform, screens};
  parts.grabber = services.grabber();
  // Left null without hot keys, and makeModel then builds no HotkeyCenter.
  if (options.hotkeys) parts.hotkeyService = services.makeHotkeyService();
  parts.fileEvents = std::make_shared<InotifyFileEventStreams>();
  // Returning a null service makes makeModel's services.updates null. An empty function instead
  // makes makeModel build the UpdateProxy.
  if (!options.updates) parts.makeUpdateService = [](DefaultsStore&) { return std::shared_ptr<UpdateService>(); };
  return parts;
}

} // namespace ombrino
