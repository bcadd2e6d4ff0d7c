#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrino {

class DefaultsStore;
class FileSystem;

// Why a folder is in effect: the user chose it, it was found on disk, or nothing else applied.
enum class FolderOrigin { stored, discovered, byDefault };

constexpr std::string_view originName(FolderOrigin origin) {
  switch (origin) {
  case FolderOrigin::stored: return "stored";
  case FolderOrigin::discovered: return "discovered";
  case FolderOrigin::byDefault: break;
  }
  return "default";
}

struct TracedFolder {
  std::filesystem::path folder;
  FolderOrigin origin = FolderOrigin::byDefault;
  friend bool operator==(const TracedFolder&, const TracedFolder&) = default;
};

struct DeliveryFolders {
  std::filesystem::path outbox;
  std::filesystem::path watch;
  friend bool operator==(const DeliveryFolders&, const DeliveryFolders&) = default;
};

struct TracedDeliveryFolders {
  TracedFolder outbox;
  TracedFolder watch;
  DeliveryFolders folders() const { return {outbox.folder, watch.folder}; }
};

// The output folder (where PDFs are written) and the watch folder (where returned PDFs
// are looked for), kept as absolute paths in the settings store. Every call reads the
// store and the disk afresh.
namespace FolderSettings {

std::string outboxDefaultsKey();
std::string watchFolderDefaultsKey();

// Unaltered and unverified; a value that is not text counts as not stored.
std::optional<std::string> storedOutboxPath(DefaultsStore& defaults);
std::optional<std::string> storedWatchFolderPath(DefaultsStore& defaults);

void setOutbox(const std::filesystem::path& folder, DefaultsStore& defaults);
void setWatchFolder(const std::filesystem::path& folder, DefaultsStore& defaults);
void resetOutbox(DefaultsStore& defaults);
void resetWatchFolder(DefaultsStore& defaults);

// A stored folder that is no longer a directory is logged ("ui") and replaced by the
// default (Desktop, respectively Downloads); the stored value is left alone.
DeliveryFolders resolve(DefaultsStore& defaults, FileSystem& fileSystem);
TracedDeliveryFolders resolveWithOrigins(DefaultsStore& defaults, FileSystem& fileSystem);

// A stored text as a folder that is in effect: absolute and an existing directory.
bool isUsableStoredFolder(const std::string& stored, FileSystem& fileSystem);

} // namespace FolderSettings

} // namespace ombrino
