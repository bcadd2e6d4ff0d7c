/*
 * Stands in for the updater until the update module is needed, then loads it on demand and
 * forwards calls to the UpdateService the module creates. The proxy's timer covers only the first
 * check's delay. When it fires, updater() loads the module and creates a service with a zero first
 * delay, whose startSchedule checks at once and then at each interval. Until the module is loaded,
 * availableUpdate and statusMessage answer from the proxy's own fields. The proxy's onChecked and
 * onCheckingChanged are relayed through lambdas set on the created service.
 */
#include "app/updateproxy/UpdateProxy.hpp"

#include "app/updateproxy/BundleVersions.hpp"
#include "platform/linux/LoadableModule.hpp"

#include <QTimer>

#include <exception>

namespace ombrino {

const UpdateModule& UpdateModule::load(const std::string& moduleFile) {
  return moduleTable<UpdateModule>(moduleFile, entry);
}

UpdateProxy::UpdateProxy(DefaultsStore& defaults, UpdateSchedule schedule, std::string moduleFile)
    : defaults_(defaults), schedule_(schedule), moduleFile_(std::move(moduleFile)),
      firstCheck_(std::make_unique<QTimer>()) {
  firstCheck_->setSingleShot(true);
  // When the first check is due the updater takes the schedule over: it checks at once,
  // then at the interval. The timer is the slot's context: it ends with this.
  QObject::connect(firstCheck_.get(), &QTimer::timeout, firstCheck_.get(), [this] {
    // If loading fails, no schedule runs until a later call loads the module.
    if (auto* updater = this->updater("Could not check for updates")) updater->startSchedule();
  });
}

UpdateProxy::~UpdateProxy() = default;

const std::optional<AvailableUpdate>& UpdateProxy::availableUpdate() const {
  // Before the module is loaded, noUpdate_, which stays empty, stands in for the service's
  // available update.
  return updater_ ? updater_->availableUpdate() : noUpdate_;
}

const std::optional<std::string>& UpdateProxy::statusMessage() const {
  return updater_ ? updater_->statusMessage() : status_;
}

// Reads the previous version through BundleVersions without loading the module.
std::optional<std::string> UpdateProxy::installedPreviousVersion() const {
  if (BundleVersions::packageManaged()) return std::nullopt;
  return BundleVersions::previous(BundleVersions::defaultInstallTarget());
}

// Calling it again restarts the delay; once the module is loaded, this timer is not used again.
void UpdateProxy::startSchedule() { firstCheck_->start(schedule_.firstCheckDelay); }

void UpdateProxy::checkOnRequest() {
  if (auto* updater = this->updater("Could not check for updates")) updater->checkOnRequest();
}

std::optional<std::string> UpdateProxy::installStagedUpdate() {
  if (auto* updater = this->updater("The update could not be installed")) return updater->installStagedUpdate();
  // On a load failure, returns the status_ that updater() has just set.
  return status_;
}

std::optional<std::string> UpdateProxy::revertToPreviousVersion() {
  if (auto* updater = this->updater("Could not revert to the previous version"))
    return updater->revertToPreviousVersion();
  return status_;
}

UpdateService* UpdateProxy::updater(const char* failure) {
  if (updater_) return updater_.get();
  try {
    const auto& module = UpdateModule::load(moduleFile_);
    // A zero first delay, because the proxy has already waited out firstCheckDelay.
    auto updater = module.makeService(defaults_, {std::chrono::milliseconds(0), schedule_.checkInterval});
    // The lambdas read the proxy's callbacks when they run, so callbacks assigned later still take
    // effect.
    updater->onChecked = [this] {
      if (onChecked) onChecked();
    };
    updater->onCheckingChanged = [this](bool checking) {
      if (onCheckingChanged) onCheckingChanged(checking);
    };
    updater_ = std::move(updater);
    return updater_.get();
  } catch (const std::exception& e) {
    // No service is stored after a failure, so the next call tries to load the module again.
    // status_ then holds the latest reason.
    status_ = std::string(failure) + ": " + e.what();
  }
  // Reached only after a failure, so the UI can show status_.
  if (onChecked) onChecked();
  return nullptr;
}

} // namespace ombrino
