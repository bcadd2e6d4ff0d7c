#pragma once
// A real AppModel with its controllers on a private storage root: the real spool, ledger and PDF composer on
// real files, fakes for the screen, the picker, the watcher, hot keys, sharing and the
// desktop. Needs a QGuiApplication (offscreen is enough).
#include "app/model/AppControllers.hpp"
#include "app/model/CoreServices.hpp"
#include "core/capture/CaptureRegion.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "core/hotkey/HotkeyCenter.hpp"
#include "core/returns/ReturnLedger.hpp"
#include "core/spool/SpoolStore.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "platform/linux/qt/KeyNotation.hpp"
#include "tests/support/FakeDefaultsStore.hpp"
#include "tests/support/FakeDisplayServices.hpp"
#include "tests/support/FakeModelServices.hpp"
#include "tests/support/TempDir.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <map>
#include <memory>

namespace ombrino::test {

// Lets the event loop run for a while (queued hops, finished worker calls).
inline void spin(int milliseconds = 50) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until the task is done; fails the test after 20 seconds.
template <class T>
T await(QCoro::Task<T> task) {
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  auto wrapper = [&]() -> QCoro::Task<> {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      result = true;
    } else {
      result.emplace(co_await task);
    }
    done = true;
  };
  auto running = wrapper();
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (!done) throw std::runtime_error("the task did not finish");
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Spins until the condition holds (20 seconds at most); true when it does.
template <class F>
bool spinUntil(F condition, int milliseconds = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

class ModelHarness {
public:
  TempDir dir;
  std::map<std::string, std::string> environmentValues;
  std::shared_ptr<LinuxFileSystem> fileSystem;
  std::shared_ptr<FakeDefaultsStore> defaults = std::make_shared<FakeDefaultsStore>();
  std::shared_ptr<FakeDisplayServices> displays =
      std::make_shared<FakeDisplayServices>(std::vector<FakeDisplayServices::Display>{{1, Rect{0, 0, 1920, 1080}}});
  std::shared_ptr<FakeCapturer> capturer = std::make_shared<FakeCapturer>();
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  std::shared_ptr<FakeWatcher> watcher = std::make_shared<FakeWatcher>();
  std::shared_ptr<FakeHotkeyService> hotkeyService = std::make_shared<FakeHotkeyService>();
  std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
  std::shared_ptr<FakeFolderChooser> folderChooser = std::make_shared<FakeFolderChooser>();
  std::shared_ptr<FakeSharing> sharing = std::make_shared<FakeSharing>();
  std::optional<AppSupportPaths> paths;
  std::shared_ptr<SpoolStore> spoolStore;
  std::shared_ptr<ReturnLedger> ledgerStore;
  std::shared_ptr<FlakySpool> spool;
  std::shared_ptr<FlakyLedger> ledger;
  std::unique_ptr<AppControllers> app;
  AppModel* model = nullptr; // app's

  std::filesystem::path home() const { return dir / "home"; }
  std::filesystem::path desktop() const { return dir / "home" / "Desktop"; }
  std::filesystem::path downloads() const { return dir / "home" / "Downloads"; }
  // The discovered OneDrive folder, once makeOneDriveRoot() made its sync root.
  std::filesystem::path oneDriveFolder() const {
    return dir / "home" / "Library" / "CloudStorage" / "OneDrive-Plovik" / "Ombrino";
  }
  void makeOneDriveRoot() { std::filesystem::create_directories(oneDriveFolder()); }

  ModelHarness() {
    for (const auto& folder : {desktop(), downloads(), dir / "tmp"}) std::filesystem::create_directories(folder);
    environmentValues = {{"HOME", home().string()},
                         {"XDG_DATA_HOME", (dir / "data").string()},
                         {"XDG_CONFIG_HOME", (dir / "config").string()},
                         {"TMPDIR", (dir / "tmp").string()}};
    fileSystem = std::make_shared<LinuxFileSystem>(environment());
  }

  Environment environment() const {
    return [values = &environmentValues](const char* name) -> std::optional<std::string> {
      auto it = values->find(name);
      if (it == values->end()) return std::nullopt;
      return it->second;
    };
  }

  // The desktop's ports, as the composition root hands them to every model.
  ModelServices desktopServices() {
    ModelServices s;
    s.picker = picker;
    s.defaults = defaults;
    s.settings = std::make_shared<SerialSettings>(defaults);
    s.fileSystem = fileSystem;
    s.displays = displays;
    s.workspace = workspace;
    s.sharing = sharing;
    s.deviceChooser = sharing;
    s.folderChooser = folderChooser;
    s.keyText = KeyNotation::text;
    return s;
  }

  // The services as a model gets them; the spool and ledger are real, on paths.
  ModelServices services() {
    if (!paths) paths = TransportSettings::resolvedAppSupportPaths(dir / "data" / "Kobalune", *defaults, *fileSystem);
    if (!spoolStore) spoolStore = std::make_shared<SpoolStore>(*paths, *fileSystem);
    if (!ledgerStore) ledgerStore = std::make_shared<ReturnLedger>(*paths, *fileSystem);
    if (!spool) spool = std::make_shared<FlakySpool>(std::make_shared<SerialSpool>(spoolStore));
    if (!ledger) ledger = std::make_shared<FlakyLedger>(std::make_shared<SerialLedger>(ledgerStore));
    ModelServices s = desktopServices();
    s.paths = paths;
    s.spool = spool;
    s.ledger = ledger;
    s.watcher = watcher;
    s.capturer = capturer;
    s.composer = std::make_shared<BackgroundPdfPublisher>(linkedPdf, s.fileSystem);
    s.hotkeys = std::make_shared<HotkeyCenter>(*hotkeyService);
    s.keepAlive = {hotkeyService};
    return s;
  }

  AppControllers& make() {
    app = std::make_unique<AppControllers>(services());
    model = &app->model();
    return *app;
  }
  AppControllers& makeAndBootstrap() {
    make();
    await(app->bootstrap());
    return *app;
  }

  static CaptureRegion region(double width = 400, double height = 300) { return {1, Rect{10, 10, width, height}, 1.0}; }
  void storeRegion(const CaptureRegion& r = region()) {
    defaults->setData(CaptureRegion::defaultsKey(), encodeRegion(r));
  }
  void useOneDrive() { TransportSettings::setTransport(SendTransport::oneDrive, *defaults); }

  // Captures n pages through the model (a region must be stored).
  void capture(int n = 1) {
    for (int i = 0; i < n; ++i) await(app->captureNow());
  }
  std::string status() const { return model->statusLine().toStdString(); }
};

} // namespace ombrino::test
