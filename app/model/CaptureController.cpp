#include "app/model/CaptureController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Async.hpp"
#include "app/model/StatusText.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/capture/RegionStore.hpp"
#include "core/ports/Log.hpp"

#include <QPointer>

#include <cmath>

namespace ombrino {

namespace {
bool refusesScreenRecording(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const KobaluneError& e) {
    return e.kind() == KobaluneError::Kind::screenRecordingNotGranted;
  } catch (...) {
    return false;
  }
}
} // namespace

CaptureController::CaptureController(AppModel& model, const ModelServices& services)
    : model_(model), services_(services) {}

QCoro::Task<> CaptureController::load() {
  QPointer<AppModel> self(&model_);
  if (auto stored = RegionStore::loadPersistedRegion(*services_.defaults, *services_.displays);
      stored && stored != model_.region())
    model_.setRegion(stored);

  std::exception_ptr failure;
  try {
    auto session = co_await services_.spool->currentSession();
    if (!self) co_return;
    model_.setSession(std::move(session));
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && failure) model_.setStatus(status::errorText(failure, "Could not open the spool."));
}

QCoro::Task<> CaptureController::clearScreen(bool afterPick) {
  if (!services_.screenClearing) co_return;
  auto cleared = services_.screenClearing->closeOwnPopups(afterPick);
  co_await std::move(cleared);
}

QCoro::Task<std::optional<CaptureRegion>> CaptureController::pickRegion() {
  QPointer<AppModel> self(&model_);
  co_await clearScreen(false);
  if (!self) co_return std::nullopt;
  OneShot<std::optional<CaptureRegion>> picked;
  services_.picker->pick([picked](std::optional<CaptureRegion> region) { picked.resolve(std::move(region)); });
  co_return co_await picked.wait();
}

QCoro::Task<> CaptureController::persistRegion(CaptureRegion region) {
  model_.setRegion(region);
  auto write =
      services_.settings->tryWrite([region](DefaultsStore& defaults) { RegionStore::persistRegion(defaults, region); });
  if (auto failure = (co_await std::move(write)).failure) // the region still serves until the app quits
    Log::error("ui", "Could not store the capture region: " + status::reason(failure));
}

QCoro::Task<> CaptureController::captureNow() {
  if (model_.isCapturing()) co_return;
  QPointer<AppModel> self(&model_);
  model_.setIsCapturing(true);

  auto target = model_.region();
  const bool picked = !target;
  if (!target) {
    target = co_await pickRegion();
    if (!self) co_return;
    if (!target) {
      model_.setStatus("No region selected.");
      model_.setIsCapturing(false);
      co_return;
    }
    co_await persistRegion(*target);
    if (!self) co_return;
  }

  co_await clearScreen(picked);
  if (!self) co_return;
  std::exception_ptr failure;
  try {
    auto image = co_await services_.capturer->capture(*target);
    if (!self) co_return;
    // A desktop that asks at the capture has just been granted it.
    model_.setScreenRecordingGranted(true);
    auto capture = co_await services_.spool->append(std::move(image), std::chrono::system_clock::now());
    if (!self) co_return;
    auto session = co_await services_.spool->currentSession();
    if (!self) co_return;
    model_.setSession(std::move(session));
    model_.setStatus("Captured page " + QString::number(capture.sequence) + ".");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    // A desktop that asks at the capture (the portals) may refuse with the permission still
    // unset: its refusal is the truer answer.
    bool granted = !refusesScreenRecording(failure);
    if (granted) {
      granted = co_await services_.capturer->isScreenRecordingGranted();
      if (!self) co_return;
    }
    model_.setScreenRecordingGranted(granted);
    model_.setStatus(status::errorText(failure, "The screenshot could not be taken."));
  }
  model_.setIsCapturing(false);
}

QCoro::Task<> CaptureController::rePickRegion() {
  QPointer<AppModel> self(&model_);
  auto picked = co_await pickRegion();
  if (!self || !picked) co_return;
  co_await persistRegion(*picked);
  if (!self) co_return;
  const auto width = static_cast<long long>(std::trunc(picked->rect.width));
  const auto height = static_cast<long long>(std::trunc(picked->rect.height));
  model_.setStatus("Region set: " + QString::number(width) + " × " + QString::number(height) + ".");
  emit model_.regionPicked();
}

QCoro::Task<> CaptureController::removeCapture(Uuid captureID) {
  QPointer<AppModel> self(&model_);
  std::exception_ptr failure;
  try {
    auto session = co_await services_.spool->remove(captureID);
    if (!self) co_return;
    model_.setSession(std::move(session));
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && failure) model_.setStatus(status::sessionErrorText(failure, "Could not remove that capture."));
}

QCoro::Task<> CaptureController::askForScreenshotsAgain() {
  if (!services_.capturer || model_.isCapturing()) co_return;
  QPointer<AppModel> self(&model_);
  // No Linux desktop has a settings page for this: the refusal is cleared here and the
  // capture taken again, which lets the desktop ask.
  std::exception_ptr failure;
  try {
    auto cleared = services_.capturer->clearStoredRefusal();
    co_await std::move(cleared);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    model_.setStatus("The desktop’s stored answer could not be cleared: " +
                     QString::fromStdString(status::reason(failure)));
    co_return;
  }
  co_await captureNow();
  if (!self || model_.screenRecordingGranted()) co_return;
  // Refused again: say what this desktop does about it.
  const auto advice = co_await services_.capturer->permissionAdvice();
  if (self) model_.setStatus(QString::fromStdString(advice));
}

} // namespace ombrino
