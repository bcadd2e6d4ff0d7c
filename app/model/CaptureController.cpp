/*
 * Carries out the capture commands for a model and reports each as a CommandResult whose status
 * also goes to the model's status line through said. Every wait goes through alive_, which throws
 * ModelGone when the model went away during the wait. The catches here take only std::exception,
 * so ModelGone, an empty struct, passes up to the caller. The capturing flag is held by a
 * BusyFlag, which clears it on every exit, a thrown one included. A region is picked only when
 * none is set, written to the settings, and the screen is cleared before the picker shows and
 * before each screenshot.
 */
#include "app/model/CaptureController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Async.hpp"
#include "app/model/StatusText.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/capture/RegionStore.hpp"
#include "core/ports/Log.hpp"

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

CaptureController::CaptureController(AppModel& model, Ports ports)
    : model_(model), alive_(model), ports_(std::move(ports)) {}

QCoro::Task<> CaptureController::load() {
  // Only a stored region that differs from the current one is applied; when none is stored the
  // model's region stays as it is.
  if (auto stored = RegionStore::loadPersistedRegion(*ports_.defaults, *ports_.displays);
      stored && stored != model_.region())
    model_.setRegion(stored);
  try {
    model_.setSession(co_await alive_(ports_.spool->currentSession()));
  } catch (const std::exception&) {
    model_.setStatus(status::errorText(std::current_exception(), "Could not open the spool."));
  }
}

QCoro::Task<> CaptureController::clearScreen(bool afterPick) {
  // screenClearing may be null, and then there is nothing to clear.
  if (!ports_.screenClearing) co_return;
  // The task is made in a statement of its own before it is awaited, as Async.hpp asks for awaited
  // tasks.
  auto cleared = ports_.screenClearing->closeOwnPopups(afterPick);
  co_await std::move(cleared);
}

QCoro::Task<std::optional<CaptureRegion>> CaptureController::pickRegion() {
  // False because no pick has happened yet; the popups are closed before the picker shows.
  co_await alive_(clearScreen(false));
  OneShot<std::optional<CaptureRegion>> picked;
  ports_.picker->pick([picked](std::optional<CaptureRegion> region) { picked.resolve(std::move(region)); });
  co_return co_await picked.wait();
}

QCoro::Task<> CaptureController::persistRegion(CaptureRegion region) {
  // The model takes the region before the write, so a failed write only loses it for later runs.
  model_.setRegion(region);
  auto write =
      ports_.settings->tryWrite([region](DefaultsStore& defaults) { RegionStore::persistRegion(defaults, region); });
  if (auto failure = (co_await std::move(write)).failure) // the region still serves until the app quits
    Log::error("ui", "Could not store the capture region: " + status::reason(failure));
}

QCoro::Task<CommandResult> CaptureController::captureNow() {
  if (model_.isCapturing()) co_return CommandResult::refused("A capture is already being taken.");
  BusyFlag capturing(model_, &AppModel::setIsCapturing);

  auto target = model_.region();
  // Records whether this capture began with a pick, so clearScreen is told a pick preceded it.
  const bool picked = !target;
  if (!target) {
    target = co_await alive_(pickRegion());
    if (!target) co_return said(model_, CommandResult::failed("No region selected."));
    co_await alive_(persistRegion(*target));
  }

  co_await alive_(clearScreen(picked));
  std::exception_ptr failure;
  try {
    auto image = co_await alive_(ports_.capturer->capture(*target));
    // A desktop that asks at the capture has just been granted it.
    model_.setScreenRecordingGranted(true);
    auto capture = co_await alive_(ports_.spool->append(std::move(image), std::chrono::system_clock::now()));
    model_.setSession(co_await alive_(ports_.spool->currentSession()));
    co_return said(model_, CommandResult::done("Captured page " + QString::number(capture.sequence) + "."));
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  // A desktop that asks at the capture (the portals) may refuse with the permission still
  // unset: its refusal is the truer answer.
  bool granted = !refusesScreenRecording(failure);
  if (granted) granted = co_await alive_(ports_.capturer->isScreenRecordingGranted());
  model_.setScreenRecordingGranted(granted);
  co_return said(model_, CommandResult::failed(status::errorText(failure, "The screenshot could not be taken.")));
}

QCoro::Task<CommandResult> CaptureController::rePickRegion() {
  auto picked = co_await alive_(pickRegion());
  if (!picked) co_return CommandResult::failed("No region selected."); // a cancelled pick changes nothing
  co_await alive_(persistRegion(*picked));
  const auto width = static_cast<long long>(std::trunc(picked->rect.width));
  const auto height = static_cast<long long>(std::trunc(picked->rect.height));
  co_return said(model_,
                 CommandResult::done("Region set: " + QString::number(width) + " × " + QString::number(height) + "."));
}

QCoro::Task<CommandResult> CaptureController::removeCapture(Uuid captureID) {
  try {
    model_.setSession(co_await alive_(ports_.spool->remove(captureID)));
    // Success leaves the status line as it is and hands that same line back.
    co_return CommandResult::done(model_.statusLine());
  } catch (const std::exception&) {
    co_return said(model_, CommandResult::failed(
                               status::sessionErrorText(std::current_exception(), "Could not remove that capture.")));
  }
}

QCoro::Task<CommandResult> CaptureController::askForScreenshotsAgain() {
  if (model_.isCapturing()) co_return CommandResult::refused("A capture is already being taken.");
  // No Linux desktop has a settings page for this: the refusal is cleared here and the
  // capture taken again, which lets the desktop ask.
  try {
    // The captureNow below refuses on its own if a capture began during this wait.
    co_await alive_(ports_.capturer->clearStoredRefusal());
  } catch (const std::exception&) {
    co_return said(model_, CommandResult::failed("The desktop’s stored answer could not be cleared: " +
                                                 QString::fromStdString(status::reason(std::current_exception()))));
  }
  auto captured = co_await alive_(captureNow());
  // A granted result is handed back as it is, and may still be a failure for another reason, such
  // as a full spool.
  if (model_.screenRecordingGranted()) co_return captured;
  // Refused again: say what this desktop does about it.
  const auto advice = co_await alive_(ports_.capturer->permissionAdvice());
  co_return said(model_, CommandResult::failed(QString::fromStdString(advice)));
}

} // namespace ombrino
