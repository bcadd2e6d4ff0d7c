#include "app/model/AppControllers.hpp"

#include "app/model/StatusText.hpp"
#include "core/delivery/TransportSettings.hpp"

#include <QPointer>

namespace ombrino {

AppControllers::AppControllers(ModelServices services)
    : services_(std::move(services)), capture_(model_, services_), returns_(model_, services_),
      folders_(model_, services_), send_(model_, services_, folders_), workspace_(model_, services_),
      hotkeys_(model_, services_, [this] { (void)capture_.captureNow(); }), updates_(model_, services_) {
  // The settings store serves these from memory; the folders need the disk and come
  // with bootstrap().
  model_.setPaths(services_.paths);
  (void)lookUpPermission();
  model_.setTransport(TransportSettings::transport(*services_.defaults));
  model_.setCaptureHotkey(HotkeyPreference::load(*services_.defaults));
  model_.setAppVersion(status::text(services_.version));

  // The revealable PDF follows the folder and the last PDF; the lookup runs on a worker.
  for (auto signal : {&AppModel::outboxURLChanged, &AppModel::lastComposedPDFURLChanged})
    QObject::connect(&model_, signal, &model_, [this] { (void)workspace_.lookForRevealablePDF(); });
}

AppControllers::~AppControllers() = default;

QCoro::Task<> AppControllers::lookUpPermission() {
  QPointer<AppModel> self(&model_);
  const bool granted = co_await services_.capturer->isScreenRecordingGranted();
  if (self) model_.setScreenRecordingGranted(granted);
}

bool AppControllers::isDiagnosticLaunch() const {
  if (!services_.environment) return false;
  for (const char* name : {"KOBALUNE_PICKER_SELFTEST", "KOBALUNE_SNAPSHOT_DIR", "KOBALUNE_UPDATE_SELFTEST",
                           "KOBALUNE_ONEDRIVE_SELFTEST", "OMBRINO_SELFTEST_PHASE"})
    if (auto value = services_.environment(name); value && !value->empty()) return true; // empty = not set
  return false;
}

QCoro::Task<> AppControllers::bootstrap() {
  QPointer<AppModel> self(&model_);
  co_await capture_.load();
  if (!self) co_return;
  co_await returns_.load();
  if (!self) co_return;
  co_await folders_.load();
  if (!self) co_return;
  co_await send_.removeLeftovers();
  if (!self) co_return;

  model_.setCaptureHotkey(HotkeyPreference::load(*services_.defaults));
  // Diagnostic launches register no hot key and schedule no update check.
  if (!isDiagnosticLaunch()) {
    hotkeys_.arm();
    updates_.startSchedule();
  }
  // Not waited for: its first scan lets the folder's PDFs settle and reads every one of
  // them, which must not hold back the icon. Its list arrives like any later one.
  (void)returns_.startWatching();
  refreshFromDisk();
}

void AppControllers::refreshFromDisk() { (void)lookAtDisk(); }

QCoro::Task<> AppControllers::lookAtDisk() {
  QPointer<AppModel> self(&model_);
  co_await workspace_.lookForRevealablePDF();
  if (self) co_await updates_.lookForPreviousVersion();
}

} // namespace ombrino
