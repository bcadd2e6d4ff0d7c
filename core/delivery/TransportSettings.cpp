/*
 * Stores the chosen send transport and OneDrive folder, and works out which folders a send uses.
 * When OneDrive is the transport and a OneDrive folder is located, that folder serves as both
 * outbox and watch folder. Otherwise the ordinary folder settings apply, and the reported
 * transport still follows the stored setting.
 */
#include "core/delivery/TransportSettings.hpp"

#include "core/delivery/OneDriveLocator.hpp"
#include "core/ports/DefaultsStore.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/storage/SettingsKeys.hpp"

namespace ombrino::TransportSettings {
namespace fs = std::filesystem;

std::string transportDefaultsKey() { return SettingsKeys::transport(); }
std::string oneDriveFolderDefaultsKey() { return SettingsKeys::oneDriveFolder(); }

SendTransport transport(DefaultsStore& defaults) {
  auto stored = defaults.text(transportDefaultsKey());
  // A missing key or any unrecognised value reads as airDrop.
  return stored ? sendTransportFromRawValue(*stored).value_or(SendTransport::airDrop) : SendTransport::airDrop;
}

void setTransport(SendTransport value, DefaultsStore& defaults) {
  defaults.setText(transportDefaultsKey(), rawValue(value));
}

std::optional<std::string> storedOneDriveFolderPath(DefaultsStore& defaults) {
  return defaults.text(oneDriveFolderDefaultsKey());
}

void setOneDriveFolder(const fs::path& folder, DefaultsStore& defaults) {
  defaults.setText(oneDriveFolderDefaultsKey(), folder.string());
}

void resetOneDriveFolder(DefaultsStore& defaults) { defaults.remove(oneDriveFolderDefaultsKey()); }

TracedEffectiveFolders effectiveFoldersWithOrigins(DefaultsStore& defaults, FileSystem& fileSystem) {
  if (transport(defaults) == SendTransport::oneDrive) {
    if (auto oneDrive = OneDriveLocator::locateOneDriveFolder(defaults, fileSystem.homeFolder(), fileSystem))
      return {*oneDrive, *oneDrive, SendTransport::oneDrive};
    // The transport stays OneDrive; the send reports the missing folder.
    auto folders = FolderSettings::resolveWithOrigins(defaults, fileSystem);
    return {std::move(folders.outbox), std::move(folders.watch), SendTransport::oneDrive};
  }
  auto folders = FolderSettings::resolveWithOrigins(defaults, fileSystem);
  return {std::move(folders.outbox), std::move(folders.watch), SendTransport::airDrop};
}

EffectiveFolders effectiveFolders(DefaultsStore& defaults, FileSystem& fileSystem) {
  return effectiveFoldersWithOrigins(defaults, fileSystem).folders();
}

AppSupportPaths resolvedAppSupportPaths(const std::optional<fs::path>& root, DefaultsStore& defaults,
                                        FileSystem& fileSystem) {
  // The app support paths are built from the effective folders, so the transport setting affects
  // them too; root is passed through unchanged.
  auto folders = effectiveFolders(defaults, fileSystem);
  return AppSupportPaths::onRoot(root, std::move(folders.outbox), std::move(folders.watch), fileSystem);
}

} // namespace ombrino::TransportSettings
