// The entry of ombrino-update.so: the program reaches the updater only through this table.
#include "app/update/UpdateChecker.hpp"
#include "app/updateproxy/UpdateModule.hpp"

#include <qcoro/qcorotask.h>

#include <memory>

namespace ombrino {
namespace {

// Only the schedule is overridden in the standard setup. UpdateProxy passes a zero first delay, so
// the service's startSchedule checks at once.
std::unique_ptr<UpdateService> makeService(DefaultsStore& defaults, UpdateSchedule schedule) {
  auto setup = UpdateCheckerSetup::standard(defaults);
  setup.firstCheckDelay = schedule.firstCheckDelay;
  setup.checkInterval = schedule.checkInterval;
  return std::make_unique<UpdateChecker>(std::move(setup));
}

// The coroutine owns the checker for one manual check and copies the report fields only after
// checkNow has finished.
QCoro::Task<> checkAndReport(std::unique_ptr<UpdateChecker> checker, std::string feedURL,
                             std::function<void(UpdateCheckReport)> done) {
  co_await checker->checkNow(true);
  done({std::move(feedURL), checker->statusMessage(), checker->lastFailureReason(), checker->availableUpdate(),
        checker->stagedAppURL(), checker->lastCheckedAt()});
  // This runs inside the network reply's last signal: its manager goes once that is over.
  checker.release()->deleteLater();
}

// terminate is replaced by a no-op, so this checker never quits the application. The feed URL is
// resolved here only for the report; checkNow resolves it again.
void checkOnce(DefaultsStore& defaults, const std::filesystem::path& stagingFolder,
               std::function<void(UpdateCheckReport)> done) {
  auto setup = UpdateCheckerSetup::standard(defaults);
  if (!stagingFolder.empty()) setup.temporaryFolder = stagingFolder;
  setup.terminate = [] {};
  auto feedURL = UpdateChecker::resolvedAppcastURL(&defaults, setup.environment).toString().toStdString();
  (void)checkAndReport(std::make_unique<UpdateChecker>(std::move(setup)), std::move(feedURL), std::move(done));
}

} // namespace
} // namespace ombrino

// C linkage and default visibility let the loader find the function by the name
// UpdateModule::entry. The function-local static table is built once.
extern "C" __attribute__((visibility("default"))) const ombrino::UpdateModule* ombrino_update_module() {
  static const ombrino::UpdateModule table{ombrino::Log::forwardTo, ombrino::makeService, ombrino::checkOnce};
  return &table;
}
