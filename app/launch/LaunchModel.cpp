#include "app/launch/LaunchModel.hpp"

#include "app/model/CoreServices.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "core/hotkey/HotkeyCenter.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"
#include "core/returns/ReturnLedger.hpp"
#include "core/returns/ReturnWatcher.hpp"
#include "core/spool/SpoolStore.hpp"

namespace ombrino {
namespace fs = std::filesystem;

std::unique_ptr<AppModel> ModelLaunch::makeModel(const AppSupportPaths& paths, const LaunchParts& parts) {
  auto ledger = std::make_shared<ReturnLedger>(paths, *parts.fileSystem);
  auto spool = std::make_shared<SpoolStore>(paths, *parts.fileSystem);
  std::shared_ptr<HotkeyCenter> hotkeys;
  if (parts.hotkeyService) {
    parts.hotkeyService->installEventHandler(kobaluneHotkeyHandler);
    hotkeys = std::make_shared<HotkeyCenter>(*parts.hotkeyService);
  }
  auto watcher = std::make_shared<ReturnWatcher>(paths, ledger, *parts.fileSystem, *parts.fileEvents);
  auto capturer = std::make_shared<ScreenCapturer>(*parts.displays, *parts.grabber);

  ModelServices services;
  services.paths = paths;
  services.spool = std::make_shared<SerialSpool>(spool);
  services.ledger = std::make_shared<SerialLedger>(ledger);
  services.watcher = std::make_shared<SerialWatcher>(watcher);
  services.capturer = std::make_shared<BackgroundCapturer>(capturer);
  services.picker = parts.picker;
  services.composer = std::make_shared<BackgroundPdfPublisher>();
  services.hotkeys = hotkeys;
  services.updateChecker = parts.makeUpdateChecker
                               ? parts.makeUpdateChecker(*parts.defaults)
                               : std::make_shared<UpdateChecker>(UpdateCheckerSetup::standard(*parts.defaults));
  services.defaults = parts.defaults;
  services.fileSystem = parts.fileSystem;
  services.displays = parts.displays;
  services.workspace = parts.workspace;
  services.sharing = parts.sharing;
  services.deviceChooser = parts.deviceChooser;
  services.windows = parts.windows;
  services.folderChooser = parts.folderChooser;
  services.environment = parts.environment;
  services.keepAlive = parts.keepAlive;
  // What the core services hold by reference lives as long as they do.
  for (std::shared_ptr<void> part : {std::shared_ptr<void>(parts.hotkeyService), std::shared_ptr<void>(parts.fileEvents),
                                     std::shared_ptr<void>(parts.grabber), std::shared_ptr<void>(parts.displays),
                                     std::shared_ptr<void>(parts.fileSystem)})
    services.keepAlive.push_back(part);
  return std::make_unique<AppModel>(std::move(services));
}

std::unique_ptr<AppModel> ModelLaunch::makeLaunchModel(const std::optional<fs::path>& appSupportRoot,
                                                       const LaunchParts& parts) {
  try {
    auto paths = TransportSettings::resolvedAppSupportPaths(appSupportRoot, *parts.defaults, *parts.fileSystem);
    return makeModel(paths, parts);
  } catch (const std::exception& e) {
    Log::fault("ui", std::string("AppModel init failed: ") + e.what());
  }
  const auto temporary = parts.fileSystem->temporaryFolder();
  AppSupportPaths fallback(temporary / "Kobalune-fallback", temporary, temporary, *parts.fileSystem);
  auto model = makeModel(fallback, parts);
  model->setStatus(storageFallbackStatus);
  return model;
}

} // namespace ombrino
