#pragma once
#include "app/model/AppModel.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrino {

class DefaultsStore;
class DisplayServices;
class FileEventStreams;
class FileSystem;
class HotkeyService;
class ScreenGrabber;
class Workspace;

// The process-wide pieces every model is built from: the ports of this desktop and the
// window-system parts that the composition root made.
struct LaunchParts {
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<FileSystem> fileSystem;
  std::shared_ptr<DisplayServices> displays;
  std::shared_ptr<ScreenGrabber> grabber;
  std::shared_ptr<HotkeyService> hotkeyService;  // null where global keys cannot be grabbed
  std::shared_ptr<FileEventStreams> fileEvents;
  std::shared_ptr<RegionPicking> picker;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<ShareService> sharing;
  std::shared_ptr<DeviceChooser> deviceChooser;
  std::shared_ptr<WindowPresenter> windows;
  std::shared_ptr<FolderChooser> folderChooser;
  std::function<std::optional<std::string>(const char* name)> environment;
  // Builds the update checker; the standard one when empty.
  std::function<std::shared_ptr<UpdateChecker>(DefaultsStore&)> makeUpdateChecker;
  std::vector<std::shared_ptr<void>> keepAlive;
};

struct ModelLaunch {
  static constexpr const char* storageFallbackStatus =
      "Ombrino could not access its storage folder. Captures will not persist.";

  // Builds the services on the paths, in order: ledger, spool, hot keys, watcher, then the
  // model. Throws what the first failing one throws.
  static std::unique_ptr<AppModel> makeModel(const AppSupportPaths& paths, const LaunchParts& parts);

  // The model on the storage root (the user's own when none), or, when that root, its
  // ledger or its spool cannot be used, on a fallback root in the temporary folder with
  // the status line saying so. Throws only when even the fallback cannot be built.
  static std::unique_ptr<AppModel> makeLaunchModel(const std::optional<std::filesystem::path>& appSupportRoot,
                                                   const LaunchParts& parts);
};

} // namespace ombrino
