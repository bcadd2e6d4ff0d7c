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
  struct Ports {
    std::shared_ptr<LedgerAccess> ledger;
    std::shared_ptr<WatcherAccess> watcher;
    std::shared_ptr<Workspace> workspace; // the clipboard
  };
  ReturnsController(AppModel& model, Ports ports);

  // The start-up stages of returns: the ledger's list, then the watcher on the watch
  // folder, whose reports replace the list from then on.
  QCoro::Task<> load();
  QCoro::Task<> startWatching();

  QCoro::Task<CommandResult> copyCommentedLinks();

private:
  AppModel& model_;
  ModelLife alive_;
  Ports ports_;
};

} // namespace ombrino
