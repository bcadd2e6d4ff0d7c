#pragma once
#include "app/updateproxy/UpdateModule.hpp"
#include "core/update/AvailableUpdate.hpp"

#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace ombrino {

class DefaultsStore;

// The program's UpdateService. Start-up only asks it for the previous version, which it
// reads itself; it waits out the first check's delay and opens the update module when
// that check is due or the user checks, installs or reverts, then forwards everything to
// the updater there, which keeps the schedule from then on. A module that does not open
// fails that step with the loader's reason in the status; the next step tries again.
// Main thread only, except installedPreviousVersion.
class UpdateProxy final : public UpdateService {
public:
  explicit UpdateProxy(DefaultsStore& defaults, UpdateSchedule schedule = {},
                       std::string moduleFile = UpdateModule::file);
  ~UpdateProxy() override;

  const std::optional<AvailableUpdate>& availableUpdate() const override;
  const std::optional<std::string>& statusMessage() const override;
  std::optional<std::string> installedPreviousVersion() const override;

  void startSchedule() override;
  void checkOnRequest() override;
  std::optional<std::string> installStagedUpdate() override;
  std::optional<std::string> revertToPreviousVersion() override;

private:
  // The updater, opened now if it is not yet; null when the module does not open, after
  // the status says why `failure`.
  UpdateService* updater(const char* failure);

  DefaultsStore& defaults_;
  UpdateSchedule schedule_;
  std::string moduleFile_;
  std::unique_ptr<UpdateService> updater_;
  std::unique_ptr<QTimer> firstCheck_; // until the updater keeps the schedule
  std::optional<AvailableUpdate> noUpdate_;
  std::optional<std::string> status_;
};

} // namespace ombrino
