#pragma once
#include "app/model/AppControllers.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrino {

class DefaultsStore;
class FileEventStreams;
class HotkeyService;
class ScreenGrabber;
class UpdateService;

// The process-wide pieces every model is built from: the ports of this desktop and the
// window-system parts that the composition root made.
struct LaunchParts {
  // The desktop's ports (defaults, file system, displays, picker, workspace, sharing,
  // windows, folder chooser); makeModel adds what belongs to a storage root.
  ModelServices desktop;
  std::shared_ptr<ScreenGrabber> grabber;
  std::shared_ptr<HotkeyService> hotkeyService; // null where global keys cannot be grabbed
  std::shared_ptr<FileEventStreams> fileEvents;
  // Builds the updater; the one of the update module when empty.
  std::function<std::shared_ptr<UpdateService>(DefaultsStore&)> makeUpdateService;
  ModelOptions options;
};

struct ModelLaunch {
  static constexpr const char* storageFallbackStatus =
      "Ombrino could not access its storage folder. Captures will not persist.";
  // The fallback root: a new private folder in the temporary folder named with this prefix.
  static constexpr const char* fallbackPrefix = "Kobalune-fallback-";

  // Builds the services on the paths, in order: ledger, spool, hot keys, watcher, then the
  // model and its controllers. Throws what the first failing one throws.
  static std::unique_ptr<AppControllers> makeModel(const AppSupportPaths& paths, const LaunchParts& parts);

  // The model on the storage root (the user's own when none), or, when that root, its
  // ledger or its spool cannot be used, on a private fallback root in the temporary folder
  // (root, outbox and watch folder alike) with the status line saying so. Throws only when
  // even the fallback cannot be built.
  static std::unique_ptr<AppControllers> makeLaunchModel(const std::optional<std::filesystem::path>& appSupportRoot,
                                                         const LaunchParts& parts);
};

} // namespace ombrino
