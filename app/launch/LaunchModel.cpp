#include "app/launch/LaunchModel.hpp"

#include "app/launch/PrivateFolder.hpp"
#include "app/model/CoreServices.hpp"
#include "app/pdf/PdfModule.hpp"
#include "app/updateproxy/UpdateProxy.hpp"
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

std::unique_ptr<AppControllers> ModelLaunch::makeModel(const AppSupportPaths& paths, const LaunchParts& parts) {
  const auto& desktop = parts.desktop;
  auto ledger = std::make_shared<ReturnLedger>(paths, *desktop.fileSystem);
  auto spool = std::make_shared<SpoolStore>(paths, *desktop.fileSystem);
  // The center installs the service's one event handler.
  auto hotkeys = parts.hotkeyService ? std::make_shared<HotkeyCenter>(*parts.hotkeyService) : nullptr;
  auto watcher =
      std::make_shared<ReturnWatcher>(paths, ledger, *desktop.fileSystem, *parts.fileEvents, returnReader(pdfModule));
  // A look-up or capture still running on a worker when the model goes keeps what the
  // capturer refers to.
  auto capturer = std::shared_ptr<ScreenCapturer>(
      new ScreenCapturer(*desktop.displays, *parts.grabber),
      [grabber = parts.grabber, displays = desktop.displays](ScreenCapturer* owned) { delete owned; });

  ModelServices services = desktop;
  services.paths = paths;
  services.spool = std::make_shared<SerialSpool>(spool);
  services.ledger = std::make_shared<SerialLedger>(ledger);
  services.watcher = std::make_shared<AwaitedWatcher>(watcher, ledger);
  services.capturer = std::make_shared<BackgroundCapturer>(capturer);
  services.composer = std::make_shared<BackgroundPdfPublisher>(pdfModule, desktop.fileSystem);
  services.hotkeys = hotkeys;
  services.updates = parts.makeUpdateService ? parts.makeUpdateService(*desktop.defaults)
                                             : std::make_shared<UpdateProxy>(*desktop.defaults);
  // What the core services hold by reference lives as long as they do.
  for (std::shared_ptr<void> part :
       {std::shared_ptr<void>(parts.hotkeyService), std::shared_ptr<void>(parts.fileEvents),
        std::shared_ptr<void>(parts.grabber), std::shared_ptr<void>(desktop.displays),
        std::shared_ptr<void>(desktop.fileSystem)})
    services.keepAlive.push_back(part);
  return std::make_unique<AppControllers>(std::move(services), parts.options);
}

std::unique_ptr<AppControllers> ModelLaunch::makeLaunchModel(const std::optional<fs::path>& appSupportRoot,
                                                             const LaunchParts& parts) {
  try {
    auto paths =
        TransportSettings::resolvedAppSupportPaths(appSupportRoot, *parts.desktop.defaults, *parts.desktop.fileSystem);
    return makeModel(paths, parts);
  } catch (const std::exception& e) {
    Log::fault("ui", std::string("AppModel init failed: ") + e.what());
  }
  // The temporary folder is shared with every user: the fallback is a fresh folder of this
  // user's alone, and nothing of it (screenshots, PDFs) is written outside it.
  auto& fileSystem = *parts.desktop.fileSystem;
  const auto privateRoot = PrivateFolder::makeUnique(fileSystem.temporaryFolder(), fallbackPrefix);
  AppSupportPaths fallback(privateRoot, privateRoot, privateRoot, fileSystem);
  auto onFallback = parts;
  onFallback.desktop.foldersOnRoot = true;
  auto app = makeModel(fallback, onFallback);
  app->model().setStorageNotice(storageFallbackStatus);
  return app;
}

} // namespace ombrino
