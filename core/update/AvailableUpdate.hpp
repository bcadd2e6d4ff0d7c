#pragma once
#include <functional>
#include <optional>
#include <string>

namespace ombrino {

struct AvailableUpdate {
  std::string version;
  std::string notes; // empty when the feed gave none
  friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
};

// What the application needs of its updater (app/update realises it over the network).
// Main thread only, except installedPreviousVersion, which reads the disk and may run
// on a worker.
class UpdateService {
public:
  virtual ~UpdateService() = default;

  std::function<void()> onChecked; // after every check: its outcome is in the getters below
  std::function<void(bool checking)> onCheckingChanged;

  virtual const std::optional<AvailableUpdate>& availableUpdate() const = 0;
  virtual const std::optional<std::string>& statusMessage() const = 0;
  // The version a revert would bring back; none when there is nothing to revert to.
  virtual std::optional<std::string> installedPreviousVersion() const = 0;

  // First check after a delay, then at an interval.
  virtual void startSchedule() = 0;
  virtual void checkOnRequest() = 0;
  // Both return why nothing was changed (the status message says the same), or none once
  // the relaunch into the other version has begun.
  virtual std::optional<std::string> installStagedUpdate() = 0;
  virtual std::optional<std::string> revertToPreviousVersion() = 0;
};

} // namespace ombrino
