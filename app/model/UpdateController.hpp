#pragma once
#include "app/model/CommandResult.hpp"
#include "app/model/ModelServices.hpp"

#include <qcoro/qcorotask.h>

namespace ombrino {

class AppModel;

// The updater's outcomes in the model and the update commands (the network and the
// installation are the UpdateService's, in app/update).
class UpdateController {
public:
  UpdateController(AppModel& model, std::shared_ptr<UpdateService> updates); // may be null
  ~UpdateController();
  UpdateController(const UpdateController&) = delete;
  UpdateController& operator=(const UpdateController&) = delete;

  // The start-up stage: the scheduled checks begin.
  void startSchedule();
  // The version a revert would bring back, read on a worker.
  QCoro::Task<> lookForPreviousVersion();

  // The updater's own line says how each ends; the status line is left alone.
  CommandResult checkForUpdates();
  CommandResult installUpdate();
  CommandResult revertToPreviousVersion();

private:
  AppModel& model_;
  std::shared_ptr<UpdateService> updates_;
};

} // namespace ombrino
