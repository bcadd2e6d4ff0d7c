#pragma once
#include "app/model/CommandResult.hpp"
#include "app/model/ModelServices.hpp"

#include <qcoro/qcorotask.h>

namespace ombrino {

class AppModel;

// The documents that came back: the list from the ledger, the watcher that keeps it
// current, and copying the links of the commented ones.
class ReturnsController {
public:
  ReturnsController(AppModel& model, const ModelServices& services);

  // The start-up stages of returns: the ledger's list, then the watcher on the watch
  // folder, whose reports replace the list from then on.
  QCoro::Task<> load();
  QCoro::Task<> startWatching();

  QCoro::Task<CommandResult> copyCommentedLinks();

private:
  AppModel& model_;
  ModelLife alive_;
  const ModelServices& services_;
};

} // namespace ombrino
