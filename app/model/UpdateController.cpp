#include "app/model/UpdateController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Async.hpp"
#include "app/model/StatusText.hpp"
#include "core/update/AvailableUpdate.hpp"

#include <QPointer>

namespace ombrino {

UpdateController::UpdateController(AppModel& model, const ModelServices& services)
    : model_(model), services_(services) {
  auto updates = services_.updates;
  if (!updates) return;
  QPointer<AppModel> weak(&model_);
  updates->onChecked = [weak, updates = updates.get()] {
    if (!weak) return;
    weak->setUpdateAvailable(updates->availableUpdate());
    const auto& message = updates->statusMessage();
    weak->setUpdateStatus(message ? std::optional<QString>(status::text(*message)) : std::nullopt);
  };
  updates->onCheckingChanged = [weak](bool checking) {
    if (weak) weak->setIsCheckingForUpdates(checking);
  };
}

UpdateController::~UpdateController() {
  if (auto updates = services_.updates) {
    updates->onChecked = nullptr;
    updates->onCheckingChanged = nullptr;
  }
}

void UpdateController::startSchedule() {
  if (services_.updates) services_.updates->startSchedule();
}

QCoro::Task<> UpdateController::lookForPreviousVersion() {
  auto updates = services_.updates;
  if (!updates) co_return;
  QPointer<AppModel> self(&model_);
  auto work = runInBackground([updates] { return updates->installedPreviousVersion(); });
  auto version = co_await std::move(work);
  if (self) model_.setPreviousVersion(version ? status::text(*version) : QString());
}

void UpdateController::checkForUpdates() {
  if (services_.updates) services_.updates->checkOnRequest();
}

void UpdateController::installUpdate() {
  if (!services_.updates) return;
  services_.updates->installStagedUpdate();
  (void)lookForPreviousVersion();
}

void UpdateController::revertToPreviousVersion() {
  if (!services_.updates) return;
  services_.updates->revertToPreviousVersion();
  (void)lookForPreviousVersion();
}

} // namespace ombrino
