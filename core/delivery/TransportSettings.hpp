#pragma once
#include "core/delivery/FolderSettings.hpp"
#include "core/delivery/SendTransport.hpp"
#include "core/storage/AppSupportPaths.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace ombrino {

class DefaultsStore;
class FileSystem;

struct EffectiveFolders {
  std::filesystem::path outbox;
  std::filesystem::path watch;
  SendTransport transport = SendTransport::airDrop;
  friend bool operator==(const EffectiveFolders&, const EffectiveFolders&) = default;
};

struct TracedEffectiveFolders {
  TracedFolder outbox;
  TracedFolder watch;
  SendTransport transport = SendTransport::airDrop;
  EffectiveFolders folders() const { return {outbox.folder, watch.folder, transport}; }
};

// The chosen transport and OneDrive folder, and the output and watch folders they put in
// effect. Every call reads the store and the disk afresh.
namespace TransportSettings {

std::string transportDefaultsKey();
std::string oneDriveFolderDefaultsKey();

// Exactly "oneDrive" is OneDrive; anything else, or nothing, is AirDrop.
SendTransport transport(DefaultsStore& defaults);
void setTransport(SendTransport transport, DefaultsStore& defaults);

std::optional<std::string> storedOneDriveFolderPath(DefaultsStore& defaults); // unverified
void setOneDriveFolder(const std::filesystem::path& folder, DefaultsStore& defaults);
void resetOneDriveFolder(DefaultsStore& defaults);

// With OneDrive and a OneDrive folder found, that folder is both output and watch folder
// (the marked-up copy comes back through it); otherwise the folder settings apply.
EffectiveFolders effectiveFolders(DefaultsStore& defaults, FileSystem& fileSystem);
TracedEffectiveFolders effectiveFoldersWithOrigins(DefaultsStore& defaults, FileSystem& fileSystem);

// Like FolderSettings::resolvedAppSupportPaths, with the effective folders.
AppSupportPaths resolvedAppSupportPaths(const std::optional<std::filesystem::path>& root, DefaultsStore& defaults,
                                        FileSystem& fileSystem);

} // namespace TransportSettings

} // namespace ombrino
