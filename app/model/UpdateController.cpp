/*
 * Connects an optional UpdateService to the AppModel and answers the update commands. The
 * constructor installs callbacks that copy the service's available update, status message and
 * checking flag into the model. The destructor clears those callbacks so the service stops calling
 * in. Without a service, every command fails with one fixed message. Install and revert also start
 * a background lookup of the previous version.
 */
#include "app/model/UpdateController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Async.hpp"
#include "app/model/StatusText.hpp"
#include "core/update/AvailableUpdate.hpp"

#include <QPointer>

namespace ombrino {

UpdateController::UpdateController(AppModel& model, std::shared_ptr<UpdateService> updates)
    : model_(model), updates_(std::move(updates)) {
  if (!updates_) return;
  // Through the QPointer, a callback that fires after the model is destroyed does nothing.
  QPointer<AppModel> weak(&model_);
  // Capturing the raw pointer keeps the service's own callback from holding a shared reference to
  // it.
  updates_->onChecked = [weak, service = updates_.get()] {
    if (!weak) return;
    weak->setUpdateAvailable(service->availableUpdate());
    const auto& message = service->statusMessage();
    // A missing message clears the model's update status instead of leaving the old one.
    weak->setUpdateStatus(message ? std::optional<QString>(status::text(*message)) : std::nullopt);
  };
  updates_->onCheckingChanged = [weak](bool checking) {
    if (weak) weak->setIsCheckingForUpdates(checking);
  };
}

UpdateController::~UpdateController() {
  // The service may outlive this controller through other owners, so both callbacks are cleared to
  // keep it from reaching the model.
  if (auto updates = updates_) {
    updates->onChecked = nullptr;
    updates->onCheckingChanged = nullptr;
  }
}

void UpdateController::startSchedule() {
  if (updates_) updates_->startSchedule();
}

QCoro::Task<> UpdateController::lookForPreviousVersion() {
  // This copy gives the worker lambda shared ownership of the service.
  auto updates = updates_;
  if (!updates) co_return;
  QPointer<AppModel> self(&model_);
  auto work = runInBackground([updates] { return updates->installedPreviousVersion(); });
  auto version = co_await std::move(work);
  // When there is no previous version, the model gets an empty string.
  if (self) model_.setPreviousVersion(version ? status::text(*version) : QString());
}

namespace {
const CommandResult noUpdater = CommandResult::failed("This build does not update itself.");

// A returned reason means nothing changed and becomes a failure; nullopt means the program is
// restarting.
CommandResult relaunchOr(const std::optional<std::string>& notChanged) {
  if (notChanged) return CommandResult::failed(status::text(*notChanged));
  return CommandResult::done("Ombrino is restarting.");
}
} // namespace

CommandResult UpdateController::checkForUpdates() {
  if (!updates_) return noUpdater;
  // The refusal rests on the model's flag, which the onCheckingChanged callback keeps current.
  if (model_.isCheckingForUpdates()) return CommandResult::refused("Ombrino is already checking for updates.");
  updates_->checkOnRequest();
  return CommandResult::done("Checking for updates.");
}

CommandResult UpdateController::installUpdate() {
  if (!updates_) return noUpdater;
  auto result = relaunchOr(updates_->installStagedUpdate());
  (void)lookForPreviousVersion();
  return result;
}

CommandResult UpdateController::revertToPreviousVersion() {
  if (!updates_) return noUpdater;
  auto result = relaunchOr(updates_->revertToPreviousVersion());
  (void)lookForPreviousVersion();
  return result;
}

} // namespace ombrino
