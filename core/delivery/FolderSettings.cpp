/*
 * Reads, writes and resolves the outbox and watch folder settings. resolveWithOrigins runs
 * resolveOne once for each folder. A stored path that is absolute and an existing directory wins.
 * Otherwise the platform's Desktop or Downloads folder is used, or that name under the home folder
 * when the platform gives none. The result records which of these applied.
 */
#include "core/delivery/FolderSettings.hpp"

#include "core/ports/DefaultsStore.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"
#include "core/storage/SettingsKeys.hpp"

namespace ombrino::FolderSettings {
namespace fs = std::filesystem;
namespace {

// The platform's Desktop or Downloads folder, or the home folder's one when it names none.
fs::path defaultFolder(fs::path (FileSystem::*userFolder)(), const char* fallbackName, FileSystem& fileSystem) {
  // A FileSystemError or an empty path from the platform query both fall through to
  // home/fallbackName.
  try {
    // Calls the FileSystem member passed in (desktopFolder or downloadsFolder) through the member
    // pointer.
    if (auto folder = (fileSystem.*userFolder)(); !folder.empty()) return folder;
  } catch (const FileSystemError&) {}
  return fileSystem.homeFolder() / fallbackName;
}

TracedFolder resolveOne(const std::string& key, std::string_view word, fs::path (FileSystem::*userFolder)(),
                        const char* fallbackName, DefaultsStore& defaults, FileSystem& fileSystem) {
  // Only a stored value that is unusable is logged; when nothing is stored, the default applies
  // without a log entry.
  if (auto stored = defaults.text(key)) {
    if (isUsableStoredFolder(*stored, fileSystem)) return {fs::path(*stored), FolderOrigin::stored};
    Log::error("ui", "Configured " + std::string(word) + " folder " + *stored +
                         " no longer exists; falling back to the default.");
  }
  return {defaultFolder(userFolder, fallbackName, fileSystem), FolderOrigin::byDefault};
}

} // namespace

std::string outboxDefaultsKey() { return SettingsKeys::outbox(); }
std::string watchFolderDefaultsKey() { return SettingsKeys::watchFolder(); }

std::optional<std::string> storedOutboxPath(DefaultsStore& defaults) { return defaults.text(outboxDefaultsKey()); }
std::optional<std::string> storedWatchFolderPath(DefaultsStore& defaults) {
  return defaults.text(watchFolderDefaultsKey());
}

// The path is stored as given and not checked here; resolve checks that it is absolute and exists
// when it reads it.
void setOutbox(const fs::path& folder, DefaultsStore& defaults) {
  defaults.setText(outboxDefaultsKey(), folder.string());
}
void setWatchFolder(const fs::path& folder, DefaultsStore& defaults) {
  defaults.setText(watchFolderDefaultsKey(), folder.string());
}
void resetOutbox(DefaultsStore& defaults) { defaults.remove(outboxDefaultsKey()); }
void resetWatchFolder(DefaultsStore& defaults) { defaults.remove(watchFolderDefaultsKey()); }

bool isUsableStoredFolder(const std::string& stored, FileSystem& fileSystem) {
  // A relative path would follow whatever the current directory happens to be.
  const fs::path folder(stored);
  if (!folder.is_absolute()) return false;
  // A file system error while checking counts as unusable, so resolving never throws from this
  // check.
  try {
    return fileSystem.isFolder(folder);
  } catch (const FileSystemError&) {
    return false;
  }
}

TracedDeliveryFolders resolveWithOrigins(DefaultsStore& defaults, FileSystem& fileSystem) {
  auto outbox = resolveOne(outboxDefaultsKey(), "outbox", &FileSystem::desktopFolder, "Desktop", defaults, fileSystem);
  auto watch =
      resolveOne(watchFolderDefaultsKey(), "watch", &FileSystem::downloadsFolder, "Downloads", defaults, fileSystem);
  return {std::move(outbox), std::move(watch)};
}

DeliveryFolders resolve(DefaultsStore& defaults, FileSystem& fileSystem) {
  // Same as resolveWithOrigins with the origins dropped.
  return resolveWithOrigins(defaults, fileSystem).folders();
}

} // namespace ombrino::FolderSettings
